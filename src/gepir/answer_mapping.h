#pragma once

#include <QDomDocument>
#include <QString>

namespace lintavo {

class LookupDatabase;
class ReportForm;
class StepObserver;

// The text of an answer node: the value of an element's single text or CDATA
// child, empty for an element without children, the value of a node that is
// not an element. Raises Error for an element that holds elements or several
// nodes.
QString nodeText(const QDomNode &node);

// The walks over a registry answer. Each reads the return code from the SOAP
// header and stores the lines of the answer's body for the code (company
// lines in "data", product lines in "item"), adding what it reads to the
// report form. The lines of one answer replace the code's lines in one
// transaction: a walk that fails keeps the code's previous lines.
// Both return 0 or the registry's return code and raise Error for an answer
// they cannot read.
int mapPartyAnswer(const QDomDocument &doc, const QString &code, LookupDatabase &db,
                   ReportForm &form, StepObserver &observer);
int mapItemAnswer(const QDomDocument &doc, const QString &code, LookupDatabase &db,
                  ReportForm &form);

} // namespace lintavo
