#pragma once

#include <QByteArray>

namespace lintavo::test {

// A registry answer as the routers send it: the SOAP envelope with an
// optional header (the gepirResponseHeader's children) and an optional body.
inline QByteArray envelope(const QByteArray &header, const QByteArray &body,
                           const QByteArray &prefix = "soap", const QByteArray &encoding = "utf-8")
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n<" + prefix +
                     ":Envelope xmlns:" + prefix +
                     "=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n";
    if (!header.isNull())
        out += "  <" + prefix + ":Header><gepirResponseHeader xmlns=\"http://www.gepir.org/\">" +
               header + "</gepirResponseHeader></" + prefix + ":Header>\r\n";
    if (!body.isNull())
        out += "  <" + prefix + ":Body>" + body + "</" + prefix + ":Body>\r\n";
    return out + "</" + prefix + ":Envelope>";
}

inline QByteArray partyBody(const QByteArray &lines)
{
    return "<gepirParty xmlns=\"http://www.gepir.org/\" version=\"3.0\">" + lines + "</gepirParty>";
}

inline QByteArray itemBody(const QByteArray &lines)
{
    return "<gepirItem xmlns=\"http://www.gepir.org/\" version=\"3.0\">" + lines + "</gepirItem>";
}

// The header of an answer with the return code.
inline QByteArray returnCode(int code)
{
    return "<returnCode>" + QByteArray::number(code) + "</returnCode>";
}

} // namespace lintavo::test
