// The device hook of DbcManager: the only part that needs the device manager.

#include "device/brivetmanager.h"
#include "dbc/dbcmanager.h"
#include "dbc/dbcsendhook.h"

#include <QPointer>

void DbcManager::setCanBackend(BrivetManager *manager)
{
    stopSending();
    // Guarded: once the device manager is gone every row is refused.
    const QPointer<BrivetManager> device(manager);
    rowSender = [device](const QVariantMap &row) {
        if (!device)
            return false;
        const std::optional<DbcSendHook::Call> call = DbcSendHook::decide(row, device->isConnected(), device->isCanFd());
        if (!call)
            return false;
        return device->executeSingleSend(call->idHex, call->isExtended, false, call->dlc, call->dataHex, false, false, 0,
                                         false);
    };
}
