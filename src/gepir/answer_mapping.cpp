#include "gepir/answer_mapping.h"

#include "db/tag_dictionary.h"
#include "platform/error.h"

#include <QDomElement>

namespace lintavo {

namespace {

const QString kHeader = QStringLiteral("soap:Header");
const QString kBody = QStringLiteral("soap:Body");
const QString kReturnCode = QStringLiteral("returnCode");

QDomElement documentElement(const QDomDocument &doc)
{
    const QDomElement root = doc.documentElement();
    if (root.isNull())
        throw Error(QStringLiteral("Ответ сервера пуст"));
    return root;
}

int toReturnCode(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw Error(QStringLiteral("'%1' не является целым числом").arg(text));
    return value;
}

// Walks the return codes of a SOAP header. Returns true when a return code
// other than the text "0" ends the walk, with its value in result.
template <class OnZero> bool readHeader(const QDomNode &header, int &result, OnZero onZero)
{
    const QDomNode h = header.firstChild();
    if (h.isNull())
        throw Error(QStringLiteral("Заголовок ответа сервера пуст"));
    // The answer is not changed during the walk, so walking the siblings
    // visits the same children as counting them first.
    for (QDomNode r = h.firstChild(); !r.isNull(); r = r.nextSibling()) {
        if (r.nodeName() != kReturnCode)
            continue;
        const QString text = nodeText(r);
        if (text == u"0") {
            onZero();
            continue;
        }
        result = toReturnCode(text);
        return true;
    }
    return false;
}

} // namespace

QString nodeText(const QDomNode &node)
{
    if (!node.isElement())
        return node.nodeValue();
    const QDomNode first = node.firstChild();
    if (first.isNull())
        return QString();
    if (first.nextSibling().isNull() && (first.isText() || first.isCDATASection()))
        return first.nodeValue();
    throw Error(
        QStringLiteral("Элемент '%1' ответа сервера не является текстом").arg(node.nodeName()));
}

namespace {

// The walk both answers share: the return codes of the SOAP header, then the
// data lines of the body (elements named lineName), each handed to onLine.
template <class OnLine>
RegistryAnswer walkAnswer(const QDomDocument &doc, QStringView lineName,
                          const std::function<void()> &onCodeFound, OnLine onLine)
{
    RegistryAnswer answer;
    for (QDomNode e = documentElement(doc).firstChild(); !e.isNull(); e = e.nextSibling()) {
        if (e.nodeName() == kHeader) {
            if (readHeader(e, answer.returnCode, [&] {
                    answer.codeFound = true;
                    if (onCodeFound)
                        onCodeFound();
                }))
                break;
        } else if (e.nodeName() == kBody && e.hasChildNodes()) {
            // A body replaces whatever an earlier one said.
            answer.lines.emplace();
            for (QDomNode line = e.firstChild().firstChild(); !line.isNull();
                 line = line.nextSibling()) {
                if (line.nodeName() == lineName)
                    onLine(line, answer);
            }
        }
    }
    return answer;
}

// The data of a contact of two or more elements; one of fewer is passed over
// whole. A channel whose element name has no tag is named by its kind.
void readContact(const QDomNode &contact, const TagDictionary &tags, RegistryAnswer &answer)
{
    if (contact.firstChild().isNull() || contact.firstChild().nextSibling().isNull())
        return;
    const QString kindAttribute = QStringLiteral("communicationChannelCode");
    for (QDomNode item = contact.firstChild(); !item.isNull(); item = item.nextSibling()) {
        QString name = item.nodeName();
        if (tags.findTagId(name) == -1 && name == u"communicationChannel" &&
            item.toElement().hasAttribute(kindAttribute))
            name = item.toElement().attribute(kindAttribute);
        const QString text = nodeText(item);
        answer.lines->append({name, text});
        if (!text.isEmpty())
            answer.reportFields.append({name, text});
    }
}

} // namespace

RegistryAnswer parsePartyAnswer(const QDomDocument &doc, const TagDictionary &tags,
                                const std::function<void()> &onCodeFound)
{
    RegistryAnswer answer = walkAnswer(
        doc, u"partyDataLine", onCodeFound, [&](const QDomNode &line, RegistryAnswer &a) {
            for (QDomNode f = line.firstChild(); !f.isNull(); f = f.nextSibling()) {
                if (f.nodeName() == u"contact") {
                    readContact(f, tags, a);
                    continue;
                }
                const QString text = nodeText(f);
                a.lines->append({f.nodeName(), text});
                a.reportFields.append({f.nodeName(), text}); // empty values too
            }
        });
    answer.reportFields.prepend({QStringLiteral("table"), QStringLiteral("data")});
    return answer;
}

RegistryAnswer parseItemAnswer(const QDomDocument &doc)
{
    RegistryAnswer answer =
        walkAnswer(doc, u"itemDataLine", {}, [](const QDomNode &line, RegistryAnswer &a) {
            for (QDomNode f = line.firstChild(); !f.isNull(); f = f.nextSibling()) {
                const QString text = nodeText(f);
                a.lines->append({f.nodeName(), text});
                if (!text.isEmpty())
                    a.reportFields.append({f.nodeName(), text});
            }
        });
    answer.reportFields.prepend({QStringLiteral("table2"), QStringLiteral("item")});
    return answer;
}

} // namespace lintavo
