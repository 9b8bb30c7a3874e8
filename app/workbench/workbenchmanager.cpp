/*
 * Runs SEND/WAIT scripts step by step on a timer and passes UDS requests to the ISO-TP client,
 * turning every outcome into a translated log line. Both send through the same frame hook, and
 * each is refused while the other is active. A script is compiled once, then each timer expiry
 * executes at most one instruction and arms the timer for the next. Connection changes and a
 * stopped transmitter end whatever is open. Signals are emitted in the middle of these methods, so
 * a handler may call back in; state is therefore set before emitting and checked again afterwards
 * where it matters.
 */
#include "workbench/workbenchmanager.h"

#include "shell/dialogpath.h"
#include "workbench/precisetimerclock.h"
#include "shell/regularfile.h"
#include "workbench/scriptcompiler.h"
#include "workbench/workbenchparsing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

// The clock is created first and bound to the reference member by the other constructor; only then
// does this body take ownership. ownClock is declared before the timers and the client, so it is
// destroyed after them.
WorkbenchManager::WorkbenchManager(QObject *parent)
    : WorkbenchManager(*new PreciseTimerClock, parent)
{
    ownClock.reset(&clock);
}

// The client keeps references to three of these timers, so they must be declared before it in the
// class: members are built in declaration order and destroyed in reverse.
WorkbenchManager::WorkbenchManager(WorkbenchClock &clock, QObject *parent)
    : QObject(parent)
    , clock(clock)
    , scriptTimer(clock.createTimer())
    , responseTimer(clock.createTimer())
    , consecutiveFrameTimer(clock.createTimer())
    , transactionTimer(clock.createTimer())
    , uds(*responseTimer, *consecutiveFrameTimer, *transactionTimer,
          UdsIsoTpClient::Hooks{
              [this](quint32 id, bool extended, const QByteArray &frame) { return sendFrame(id, extended, frame); },
              [this] { emit stateChanged(); },
              [this](UdsIsoTpClient::Sentence s, const QByteArray &bytes, int nrc) {
                  emit udsLog(udsSentence(s, bytes, nrc));
              }})
{
    scriptTimer->onTimeout = [this] { scriptStep(); };
}

// The timers go with their owner and fire nothing; no sentence, signal or frame.
WorkbenchManager::~WorkbenchManager() = default;

// The single way out for script and UDS frames. False stops the script in scriptStep() and is
// handed back to the client's transmit hook.
bool WorkbenchManager::sendFrame(quint32 id, bool extended, const QByteArray &data)
{
    if (!connected || !frameSender)
        return false;
    return frameSender(id, extended, data);
}

bool WorkbenchManager::runScript(QString source, int repeats)
{
    if (scriptRunning || uds.busy()) {
        emit scriptLog(tr("请先停止当前脚本或诊断"));
        return false;
    }
    if (!connected) {
        emit scriptLog(tr("设备未连接"));
        return false;
    }
    // The size is checked before compiling, so a huge text is never parsed.
    if (repeats < 1 || repeats > kMaxRepeats || source.size() > kMaxScriptChars) {
        emit scriptLog(tr("循环次数须为 1–10000，脚本不超过 1 MiB"));
        return false;
    }
    const ScriptCompiler::Result compiled = ScriptCompiler::compile(source, canFd);
    if (!compiled.ok()) {
        emit scriptLog(tr("第 %1 行无效：使用 SEND ID STD|EXT 字节 或 WAIT 毫秒；检查 ID 和长度")
                           .arg(compiled.invalidLine));
        return false;
    }
    // scriptStep() relies on at least one instruction: with an empty list and several repeats it
    // would read index 0 of nothing.
    if (compiled.instructions.isEmpty()) {
        emit scriptLog(tr("脚本为空"));
        return false;
    }
    instructions = compiled.instructions;
    repeatIndex = 0;
    this->repeats = repeats;
    scriptIndex = 0;
    scriptRunning = true;
    // A frame queued by an earlier run must not hold back the first SEND of this one.
    lastQueuedMs.reset();
    emit stateChanged();
    emit scriptLog(tr("脚本已启动（发送日志表示已入队，硬件回执见仪表盘）"));
    // The first step runs from the event loop's next turn, as every later one does.
    scriptDueMs = clock.nowMs();
    scriptTimer->start(0);
    return true;
}

// Records the ideal due time and arms the timer with what is left of it. Due at 1050 with the
// clock at 1047 gives 3 ms; at 1053 it gives 0, and the lateness stays visible to the next step.
void WorkbenchManager::scheduleScriptStep(qint64 dueMs)
{
    scriptDueMs = dueMs;
    scriptTimer->start(int(std::max<qint64>(0, dueMs - clock.nowMs())));
}

void WorkbenchManager::scriptStep()
{
    // A handler of the signals in runScript() can stop the script before the timer is armed there,
    // so an expiry may find nothing to run.
    if (!scriptRunning)
        return;
    const qint64 now = clock.nowMs();
    // A busy thread makes a step late; it runs at once and the next keeps to the schedule.
    if (now - scriptDueMs > kMaxScriptLagMs)
        scriptDueMs = now;
    // The end of a pass takes no time of its own: the first instruction of the next pass runs in
    // this same call. Completion is noticed only here, after the pause or wait of the last
    // instruction has elapsed.
    if (scriptIndex == instructions.size()) {
        ++repeatIndex;
        scriptIndex = 0;
        if (repeatIndex == repeats) {
            scriptRunning = false;
            emit stateChanged();
            emit scriptLog(tr("脚本执行完成"));
            return;
        }
    }
    // For a frame queued at 1060 and a clock at 1063, the timer is armed for 7 ms. Neither
    // scriptIndex nor scriptDueMs moves, so the same instruction is tried again against the
    // unchanged schedule.
    const Instruction &step = instructions.at(scriptIndex);
    // Catching up shortens waits but never queues two frames less than the pause apart.
    if (step.isSend() && lastQueuedMs && now < *lastQueuedMs + kSendPauseMs) {
        scriptTimer->start(int(*lastQueuedMs + kSendPauseMs - now));
        return;
    }
    ++scriptIndex;
    if (!step.isSend()) {
        // Counted from the due time, not from now: a 50 ms wait due at 1000 but run at 1004 still
        // ends at 1050.
        scheduleScriptStep(scriptDueMs + step.waitMs);
        return;
    }
    // Copied: a sender that stops the script must not leave a dangling reference.
    const Instruction send = step;
    if (sendFrame(send.id, send.extended, send.data)) {
        lastQueuedMs = now;
        emit scriptLog(tr("循环 %1 / %2 · 行 %3 · 已入队 %4  %5")
                           .arg(QString::number(repeatIndex + 1), QString::number(repeats),
                                QString::number(send.lineNumber), QString::number(send.id, 16),
                                workbench::hexPairs(send.data)));
        // The sender or a log handler may have stopped the script meanwhile; arming the timer
        // again would leave it running for a stopped script.
        if (scriptRunning)
            scheduleScriptStep(scriptDueMs + kSendPauseMs);
        return;
    }
    // Stopping first logs the general stop sentence, then the reason follows as a second line.
    stopScript();
    emit scriptLog(tr("发送失败，脚本已终止"));
}

// The timer is stopped even when no script runs; the signals are sent only for a script that was
// really running, so repeated calls stay silent.
void WorkbenchManager::stopScript()
{
    scriptTimer->stop();
    if (!scriptRunning)
        return;
    scriptRunning = false;
    emit stateChanged();
    emit scriptLog(tr("脚本已停止（已入队报文可能仍会发送）"));
}

// The text is only handed out through scriptLoaded; nothing is compiled or kept here until
// runScript() receives it.
void WorkbenchManager::loadScript(const QVariant &url)
{
    if (scriptRunning) {
        emit scriptLog(tr("运行中不能导入脚本"));
        return;
    }
    const QString failure = tr("导入失败：请选择不超过 1 MiB 的本地 UTF-8 文本文件");
    const DialogPath::Result local = DialogPath::resolve(url);
    if (!local.ok()) {
        emit scriptLog(failure);
        return;
    }
    RegularFile file(local.path);
    QByteArray bytes;
    if (!file.readAll(kMaxScriptFileBytes, bytes)) {
        emit scriptLog(file.status() == RegularFile::Status::NotRegular
                           ? tr("导入失败：%1").arg(file.errorString())
                           : failure);
        return;
    }
    emit scriptLoaded(QString::fromUtf8(bytes));
    emit scriptLog(tr("脚本已导入"));
}

void WorkbenchManager::saveScript(const QVariant &url, const QString &source)
{
    const DialogPath::Result local = DialogPath::resolve(url);
    if (!local.ok()) {
        emit scriptLog(tr("保存失败：") + local.refusal);
        return;
    }
    const QByteArray bytes = source.toUtf8();
    QSaveFile file(local.path);
    // Without the fallback, open() fails where no temporary file can be created, instead of
    // overwriting the target in place.
    file.setDirectWriteFallback(false);
    // The target is replaced only by commit(). If an earlier condition fails, commit() is skipped
    // and the existing file keeps its contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        emit scriptLog(tr("保存失败：") + tr("无法写入 %1：%2").arg(QDir::toNativeSeparators(local.path), file.errorString()));
        return;
    }
    emit scriptLog(tr("脚本已保存"));
}

void WorkbenchManager::setConnection(bool connected, bool canFd, int channel)
{
    // Compared with the old values, so repeating an unchanged connected state interrupts nothing.
    // The new values are stored last: handlers called from here still see the old connection.
    if (!connected || canFd != this->canFd || channel != this->channel) {
        scriptTimer->stop();
        if (scriptRunning) {
            scriptRunning = false;
            emit stateChanged();
            emit scriptLog(tr("脚本已停止（已入队报文可能仍会发送）"));
        }
        uds.end(UdsIsoTpClient::Sentence::ConnectionChanged);
    }
    this->connected = connected;
    this->canFd = canFd;
    this->channel = channel;
}

void WorkbenchManager::handleTransmitStopped()
{
    if (scriptRunning) {
        stopScript();
        emit scriptLog(tr("USB 发送已停止，脚本已终止"));
    }
    uds.end(UdsIsoTpClient::Sentence::TransmitStopped);
}

void WorkbenchManager::receiveFrames(const QList<CanFrame> &frames)
{
    uds.receiveFrames(frames, channel);
}

// On success the outcome arrives later through udsLog; the return value only tells whether the
// transaction was opened and its first frame queued.
bool WorkbenchManager::request(QString tx, QString rx, bool extended, QString payload, int timeoutMs)
{
    if (uds.busy() || scriptRunning) {
        emit udsLog(tr("请先停止当前脚本或诊断"));
        return false;
    }
    if (!connected || canFd) {
        emit udsLog(tr("请连接经典 CAN 模式；当前支持普通寻址 ISO-TP"));
        return false;
    }
    UdsIsoTpClient::Request parsed;
    const UdsIsoTpClient::Invalid wrong = UdsIsoTpClient::check(tx, rx, extended, payload, timeoutMs, parsed);
    if (wrong != UdsIsoTpClient::Invalid::None) {
        emit udsLog(invalidFieldSentence(wrong, extended));
        return false;
    }
    return uds.start(parsed);
}

// The `extended` flag only picks the limit quoted for the two identifiers, matching the one
// parseId() applies.
QString WorkbenchManager::invalidFieldSentence(UdsIsoTpClient::Invalid field, bool extended) const
{
    using I = UdsIsoTpClient::Invalid;
    switch (field) {
    case I::RequestId:
        return extended ? tr("请求 ID 无效：请输入不超过 1FFFFFFF 的十六进制 ID")
                        : tr("请求 ID 无效：请输入不超过 7FF 的十六进制 ID");
    case I::ResponseId:
        return extended ? tr("响应 ID 无效：请输入不超过 1FFFFFFF 的十六进制 ID")
                        : tr("响应 ID 无效：请输入不超过 7FF 的十六进制 ID");
    case I::SameIds:
        return tr("请求 ID 与响应 ID 不能相同");
    case I::Payload:
        return tr("载荷无效：请输入成对的十六进制字节，例如 22 F1 90");
    case I::PayloadLength:
        return tr("载荷长度须为 1–4095 字节");
    case I::ServiceId:
        return tr("服务 ID 无效：载荷的第一个字节不能为 00");
    case I::Timeout:
        return tr("超时无效：须为 100–10000 ms");
    case I::None:
        break;
    }
    return QString();
}

void WorkbenchManager::cancelRequest()
{
    uds.end(UdsIsoTpClient::Sentence::Cancelled);
}

QString WorkbenchManager::udsSentence(UdsIsoTpClient::Sentence sentence, const QByteArray &bytes, int nrc) const
{
    using S = UdsIsoTpClient::Sentence;
    switch (sentence) {
    case S::Request:
        return tr("请求：") + workbench::hexPairs(bytes);
    case S::ResponsePending:
        return tr("7F / 78：ECU 正在处理，继续等待");
    case S::IgnoredNegative:
        return tr("忽略不匹配的负响应");
    case S::IgnoredEcho:
        return tr("忽略 DID / 子功能不匹配的响应");
    case S::IgnoredService:
        return tr("忽略服务 ID 不匹配的响应");
    case S::PositiveResponse:
        return tr("正响应：") + workbench::hexPairs(bytes);
    case S::NegativeResponse:
        // The code is padded to two hex digits, so 5 is shown as 0x05.
        return tr("负响应 NRC=0x%1：%2").arg(nrc, 2, 16, QLatin1Char('0')).arg(workbench::hexPairs(bytes));
    case S::SendFailed:
        return tr("发送失败");
    case S::FlowControlLength:
        return tr("流控帧长度错误");
    case S::FlowControlWaitLimit:
        return tr("流控等待次数超限");
    case S::FlowControlRefused:
        return tr("ECU 拒绝传输 / 无效流控状态");
    case S::InvalidStMin:
        return tr("无效 STmin");
    case S::SingleFrameError:
        return tr("单帧长度 / 接收状态错误");
    case S::FirstFrameError:
        return tr("首帧长度 / 接收状态错误");
    case S::InvalidLength:
        return tr("无效 ISO-TP 消息长度");
    case S::ConsecutiveFrameError:
        return tr("连续帧序号 / 长度错误");
    case S::Timeout:
        return tr("超时：未收到预期响应 / 流控帧");
    case S::TransactionLimit:
        return tr("诊断事务超过总时限（60 秒）");
    case S::Cancelled:
        return tr("诊断已取消（已发送的请求无法撤回）");
    case S::ConnectionChanged:
        return tr("连接状态改变，诊断已终止");
    case S::TransmitStopped:
        return tr("USB 发送已停止，诊断已终止");
    }
    return QString();
}
