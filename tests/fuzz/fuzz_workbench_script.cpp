// Any script text: a compiled list or the number of its first invalid line, never a crash.
// What compiles obeys the language's bounds, and compiling line by line agrees with the whole.

#include "scriptcompiler.h"

#include <QString>

#include <cstdlib>

namespace {

bool validLength(qsizetype n, bool canFd)
{
    if (n <= 8)
        return true;
    return canFd && (n == 12 || n == 16 || n == 20 || n == 24 || n == 32 || n == 48 || n == 64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool canFd = data[0] & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const ScriptCompiler::Result result = ScriptCompiler::compile(text, canFd);
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    if (!result.ok()) {
        if (!result.instructions.isEmpty() || result.invalidLine < 1 || result.invalidLine > lines)
            std::abort();
        return 0;
    }
    int previous = 0;
    for (const ScriptInstruction &in : result.instructions) {
        if (in.lineNumber <= previous || in.lineNumber > lines)
            std::abort();
        previous = in.lineNumber;
        if (in.isSend()) {
            if (in.id > (in.extended ? 0x1FFFFFFFu : 0x7FFu) || !validLength(in.data.size(), canFd))
                std::abort();
        } else if (in.waitMs < 1 || in.waitMs > ScriptCompiler::kMaxWaitMs || in.id != 0 || in.extended
                   || !in.data.isEmpty()) {
            std::abort();
        }
    }
    // Each line on its own compiles to the same instruction.
    const QStringList split = text.split(QLatin1Char('\n'));
    int next = 0;
    for (int i = 0; i < split.size(); ++i) {
        ScriptInstruction one;
        bool skipped = false;
        if (!ScriptCompiler::compileLine(split.at(i), canFd, one, skipped))
            std::abort();
        if (skipped)
            continue;
        const ScriptInstruction &whole = result.instructions.at(next++);
        if (whole.lineNumber != i + 1 || whole.id != one.id || whole.extended != one.extended
            || whole.data != one.data || whole.waitMs != one.waitMs)
            std::abort();
    }
    if (next != result.instructions.size())
        std::abort();
    return 0;
}
