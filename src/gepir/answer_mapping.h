#pragma once

#include "db/tagged_line.h"

#include <QDomDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace lintavo {

class TagDictionary;

// The text of an answer node: the value of an element's single text or CDATA
// child, empty for an element without children, the value of a node that is
// not an element. Raises Error for an element that holds elements or several
// nodes.
QString nodeText(const QDomNode &node);

// What a registry answer says, as plain data: nothing is stored here.
struct RegistryAnswer
{
    // 0, or the registry's return code.
    int returnCode = 0;
    // A return code "0" was read: the registry knows the code.
    bool codeFound = false;
    // The data lines of the answer's body, in order, when it has a body with
    // data; they replace the code's lines of the table as a whole.
    std::optional<QList<TaggedLine>> lines;
    // What the answer adds to the lookup report, in order.
    QList<QPair<QString, QString>> reportFields;
};

// The walks over a registry answer: the return codes of the SOAP header, the
// company lines ("partyDataLine") or the product lines ("itemDataLine") of
// the body. A channel of a contact whose element name is not in tags is named
// by its kind. Both raise Error for an answer they cannot read. The party walk
// calls onCodeFound as soon as it reads a return code "0", before the body:
// the registry knows the code even when the rest cannot be read.
RegistryAnswer parsePartyAnswer(const QDomDocument &doc, const TagDictionary &tags,
                                const std::function<void()> &onCodeFound = {});
RegistryAnswer parseItemAnswer(const QDomDocument &doc);

} // namespace lintavo
