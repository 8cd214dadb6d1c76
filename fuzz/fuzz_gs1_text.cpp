// A text a barcode reader produced, through the GS1 reductions (element
// string, Digital Link). Nothing may crash or hang; a code that comes out is
// a valid GTIN of 8, 12, 13 or 14 digits (a GTIN-14 with a leading zero
// shortened to 13).
#include "codes/gtin.h"
#include "scan/gs1_code.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace lintavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const auto &code : {gtinFromElementString(text), gtinFromDigitalLink(text)}) {
        if (code && !gtinProblem(*code).isEmpty())
            std::abort();
    }
    if (const auto code = productCodeFromText(text)) {
        if (!gtinProblem(*code).isEmpty() || (code->size() == 14 && code->startsWith(u'0')))
            std::abort();
    }
    return 0;
}
