/*
 * Turns one send row into the arguments of a single send, or into nullopt when it must not go out.
 */
#include "dbc/dbcsendhook.h"

std::optional<DbcSendHook::Call> DbcSendHook::decide(const QVariantMap &row, bool connected, bool canFd)
{
    if (!connected)
        return std::nullopt;
    const int dlc = row.value(QStringLiteral("dlc")).toInt();
    const bool isFd = row.value(QStringLiteral("isFd")).toBool();
    // A classic row with dlc 8 passes and one with dlc 9 is refused; FD rows have no dlc limit
    // here.
    if (isFd != canFd || (!isFd && dlc >= 9))
        return std::nullopt;
    Call call;
    call.idHex = QString::number(row.value(QStringLiteral("id")).toUInt(), 16);
    call.isExtended = row.value(QStringLiteral("isExtended")).toBool();
    call.dlc = dlc;
    call.dataHex = row.value(QStringLiteral("data")).toString();
    return call;
}
