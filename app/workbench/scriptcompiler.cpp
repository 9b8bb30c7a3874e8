/*
 * Translates script text into a list of SEND and WAIT instructions, all or nothing. compile cuts
 * the text into numbered lines, and compileLine strips the comment, splits the rest into words and
 * checks them. ID and hex formats are left to the shared workbench parsers.
 */
#include "workbench/scriptcompiler.h"

#include "workbench/workbenchparsing.h"

#include <QStringList>

namespace {

// The returned views point into the caller's text and are valid only as long as it is.
QList<QStringView> splitWords(QStringView rest)
{
    QList<QStringView> words;
    qsizetype i = 0;
    const qsizetype n = rest.size();
    while (i < n) {
        while (i < n && rest.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < n && !rest.at(i).isSpace())
            ++i;
        if (i > start)
            words.append(rest.mid(start, i - start));
    }
    return words;
}

bool isKeyword(QStringView word, const char *keyword)
{
    return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

bool lengthFits(qsizetype length, bool canFd)
{
    if (length <= 8)
        return true;
    if (!canFd)
        return false;
    // Above 8 bytes only the CAN FD steps are accepted: 12 fits, 13 is refused rather than padded.
    switch (length) {
    case 12: case 16: case 20: case 24: case 32: case 48: case 64:
        return true;
    default:
        return false;
    }
}

} // namespace

bool ScriptCompiler::compileLine(QStringView line, bool canFd, ScriptInstruction &out, bool &skipped)
{
    skipped = false;
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    const QStringView rest = (hash >= 0 ? line.left(hash) : line).trimmed();
    if (rest.isEmpty()) {
        skipped = true;
        return true;
    }
    const QList<QStringView> words = splitWords(rest);
    if (isKeyword(words.at(0), "WAIT")) {
        if (words.size() != 2)
            return false;
        bool ok = false;
        const int ms = words.at(1).toInt(&ok, 10);
        if (!ok || ms < 1 || ms > kMaxWaitMs)
            return false;
        // The output is written only after every check has passed, so a refused line leaves it
        // unchanged.
        out = ScriptInstruction{};
        out.waitMs = ms;
        return true;
    }
    if (isKeyword(words.at(0), "SEND")) {
        if (words.size() < 3)
            return false;
        bool extended = false;
        // The third word is settled before the second, because parseId needs the frame format to
        // judge the ID.
        if (isKeyword(words.at(2), "EXT"))
            extended = true;
        else if (!isKeyword(words.at(2), "STD"))
            return false;
        quint32 id = 0;
        if (!workbench::parseId(words.at(1).toString(), extended, id))
            return false;
        QString dataText;
        for (qsizetype i = 3; i < words.size(); ++i) {
            if (i > 3)
                dataText.append(QLatin1Char(' '));
            dataText.append(words.at(i));
        }
        QByteArray data;
        if (!workbench::parseHex(dataText, data) || !lengthFits(data.size(), canFd))
            return false;
        out = ScriptInstruction{};
        out.id = id;
        out.extended = extended;
        out.data = data;
        out.waitMs = -1;
        return true;
    }
    return false;
}

ScriptCompiler::Result ScriptCompiler::compile(const QString &source, bool canFd)
{
    Result result;
    int lineNumber = 0;
    qsizetype start = 0;
    const QStringView text(source);
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        ++lineNumber;
        ScriptInstruction instruction;
        bool skipped = false;
        if (!compileLine(text.mid(start, end - start), canFd, instruction, skipped)) {
            // Instructions gathered so far are dropped, so a caller cannot run half a script.
            result.instructions.clear();
            result.invalidLine = lineNumber;
            return result;
        }
        if (!skipped) {
            instruction.lineNumber = lineNumber;
            result.instructions.append(instruction);
        }
        start = end + 1;
    }
    return result;
}
