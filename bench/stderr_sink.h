#pragma once

#include "platform/message_sink.h"

#include <cstdio>

// The program's boxes as lines on standard error: a benchmark shows no
// window, and a box means the figure is not to be trusted.
struct StderrSink : lintavo::MessageSink
{
    void showInformation(const QString &title, const QString &text) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
};
