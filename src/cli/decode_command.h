#pragma once

#include "cli/code_lookup.h"

#include <QStringList>
#include <memory>

namespace lintavo {

class Command;

// lintavo-cli decode: the codes of pictures, looked up (or only listed).
struct DecodeOptions
{
    QStringList images;    // the pictures
    bool noLookup = false; // --no-lookup: print what was read, look nothing up
    SearchOptions search;
};

// Reads decode's arguments (rest, "decode" first); sets help to its help
// text when they ask for it. Raises UsageError.
DecodeOptions parseDecodeOptions(const QString &program, const QStringList &rest, QString &help);

std::unique_ptr<Command> makeDecodeCommand(DecodeOptions options, QString dir);

} // namespace lintavo
