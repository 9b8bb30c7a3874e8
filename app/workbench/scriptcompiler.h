#pragma once

#include "workbench/scriptinstruction.h"

#include <QList>
#include <QString>

// Compiles a text of the SEND/WAIT line language. Pure: no state, no I/O.
//
//   lines split at LF, numbered from 1; everything from the first "#" is a comment;
//   the rest is trimmed, and an empty rest is skipped;
//   WAIT <decimal 1..600000>
//   SEND <id> STD|EXT [hex words...]   (data: the words' digits taken together in pairs)
// Keywords match in any letter case. The first invalid line rejects the whole text.
class ScriptCompiler
{
public:
    static constexpr int kMaxWaitMs = 600000;

    struct Result
    {
        QList<ScriptInstruction> instructions;
        int invalidLine = 0; // 1-based line that rejected the text; 0 when it compiled
        bool ok() const { return invalidLine == 0; }
    };

    // `canFd` selects the length rule: classic 0..8 bytes, CAN FD 0..8, 12, 16, 20, 24, 32,
    // 48 or 64 bytes.
    static Result compile(const QString &source, bool canFd);

    // One line without its line feed; false when it is invalid. `skipped` is set for an
    // empty or comment-only line (nothing is produced then).
    static bool compileLine(QStringView line, bool canFd, ScriptInstruction &out, bool &skipped);
};
