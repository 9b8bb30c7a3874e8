#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// What the device hook decides for one send row, apart from the device manager itself:
// refuse it, or the arguments of the one executeSingleSend call that sends it.
class DbcSendHook
{
public:
    struct Call
    {
        QString idHex;    // lower-case hexadecimal without prefix
        bool isExtended = false;
        int dlc = 0;
        QString dataHex;  // the row's text, unchanged
    };

    // Refused while not connected, for a row of the other bus mode, and for a classic
    // row of more than 8 bytes.
    static std::optional<Call> decide(const QVariantMap &row, bool connected, bool canFd);
};
