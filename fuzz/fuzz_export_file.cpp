// A file of Open Food Facts' export, as bytes (gzip members or plain text),
// through the reader, the document parser and the mapping, as an import takes
// it. Nothing may crash, hang or leak; a damaged file is an Error, and every
// line that comes out is one a grid can show.
#include "offimport/export_line.h"
#include "offimport/export_reader.h"
#include "platform/error.h"
#include "sources/off_answer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace lintavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = "/tmp/fuzz_export_file." + std::to_string(::getpid());
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    try {
        ExportReader reader(QString::fromStdString(path));
        ExportLineParser parser;
        LineBatch batch;
        OffProduct product;
        while (reader.next(batch, 256)) {
            for (const LineBatch::Line &line : batch.lines) {
                if (line.tooLong)
                    continue;
                if (line.offset + line.length + LineBatch::kLinePadding > batch.bytes.size())
                    std::abort(); // the parser reads ahead of every line
                if (!parser.parse(batch.bytes.data() + line.offset, line.length, product))
                    continue;
                const ProductAnswer answer = mapOffProduct(product, QStringLiteral("https://p/1"));
                for (const auto *lines : {&answer.company, &answer.item}) {
                    for (const TaggedLine &l : *lines) {
                        if (l.value.isEmpty() || l.value != l.value.simplified())
                            std::abort();
                    }
                }
            }
        }
    } catch (const Error &) {
    }
    return 0;
}
