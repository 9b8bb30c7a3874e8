/*
 * Loads a DBC database, decodes received CAN frames with it, saves decoded rows as CSV and sends
 * rows on a timed schedule. loadDbc and clearDbc replace the parser's content and then call
 * rebuildPlans; decoding reads only the resulting plans, so the two must change together.
 * receiveFrames decodes a batch into compact rows and serves signal listeners, registered
 * receivers and, with maps, framesDecoded. Sending is separate: startSending checks and stores the
 * rows, and sendNext passes them one by one to rowSender, arming the timer again until the cycles
 * are used up or a row is refused.
 */
#include "dbc/dbcmanager.h"

#include "dbc/dbcbits.h"
#include "dbc/dbcvaluetext.h"
#include "shell/dialogpath.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <QVarLengthArray>

#include <cstring>

namespace {

// Map keys and fixed texts, built once: a busy bus makes thousands of rows a second.
struct Keys
{
    const QString id = QStringLiteral("id");
    const QString idHex = QStringLiteral("idHex");
    const QString name = QStringLiteral("name");
    const QString dlc = QStringLiteral("dlc");
    const QString isExtended = QStringLiteral("isExtended");
    const QString comment = QStringLiteral("comment");
    const QString transmitter = QStringLiteral("transmitter");
    const QString signalCount = QStringLiteral("signalCount");
    const QString startBit = QStringLiteral("startBit");
    const QString length = QStringLiteral("length");
    const QString byteOrder = QStringLiteral("byteOrder");
    const QString isSigned = QStringLiteral("signed");
    const QString factor = QStringLiteral("factor");
    const QString offset = QStringLiteral("offset");
    const QString minimum = QStringLiteral("minimum");
    const QString maximum = QStringLiteral("maximum");
    const QString unit = QStringLiteral("unit");
    const QString value = QStringLiteral("value");
    const QString rawValue = QStringLiteral("rawValue");
    const QString data = QStringLiteral("data");
};

const Keys &keys()
{
    static const Keys k;
    return k;
}

// Each field is quoted whether it needs it or not, and inner quotes are doubled, so commas, quotes
// and line breaks in names or units stay inside their column: a"b becomes "a""b".
QString csvField(const QVariant &value)
{
    QString text = value.toString();
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The data text of a send row: white space anywhere, then exactly two hex digits per byte.
bool dataFitsDlc(const QString &data, int dlc)
{
    int digits = 0;
    for (QChar c : data) {
        if (c.isSpace())
            continue;
        if (!isHexDigit(c))
            return false;
        ++digits;
    }
    // For a DLC of 2, "01 AB" and "01AB" both count 4 digits and fit. A DLC of 0 fits only text
    // without digits.
    return digits == 2 * dlc;
}

} // namespace

DbcManager::DbcManager(QObject *parent)
    : QObject(parent)
{
    // Single shot, because the gap after a row differs from the gap after a cycle: sendNext picks
    // the delay each time it arms the timer.
    sendTimer.setSingleShot(true);
    sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&sendTimer, &QTimer::timeout, this, &DbcManager::sendNext);
}

DbcManager::~DbcManager() = default;

QString DbcManager::fileName() const
{
    return filePath.isEmpty() ? QString() : QFileInfo(filePath).fileName();
}

// ---- Loading and lists -------------------------------------------------------------

bool DbcManager::loadDbc(const QString &path)
{
    const DialogPath::Result local = DialogPath::resolve(path);
    if (!local.ok()) {
        emit operationMessage(tr("加载失败：%1").arg(local.refusal));
        return false;
    }
    const QString localPath = local.path;
    // Parsed into a separate object, so a failed load leaves the current database, its plans and a
    // running schedule as they were.
    DbcParser fresh;
    QString refusal;
    if (!fresh.load(localPath, &refusal)) {
        // A refusal text from the parser takes precedence; the failure kind is consulted only when
        // there is none.
        if (!refusal.isEmpty())
            emit operationMessage(tr("加载失败：%1").arg(refusal));
        else if (fresh.failure == DbcParser::Failure::Encoding)
            emit operationMessage(tr("加载失败：文件的文本编码无效"));
        else if (fresh.failure == DbcParser::Failure::NoMessage)
            emit operationMessage(tr("加载失败：文件中没有有效的 DBC 消息"));
        else
            emit operationMessage(tr("加载失败：文件无法读取或不包含有效 DBC 消息"));
        return false;
    }
    // A schedule belongs to the database it was started under, so it ends before the parser is
    // replaced. The signals come last, when parser, plans, path and flag already agree for any
    // slot that reads them.
    stopSending();
    parser = std::move(fresh);
    rebuildPlans();
    filePath = localPath;
    loaded = true;
    emit loadedChanged();
    emit filePathChanged();
    emit dbcLoaded();
    qDebug().noquote() << "DbcManager加载成功:" << localPath;
    return true;
}

void DbcManager::clearDbc()
{
    stopSending();
    parser.clear();
    rebuildPlans();
    filePath.clear();
    loaded = false;
    emit loadedChanged();
    emit filePathChanged();
    emit dbcCleared();
}

// Copies what decoding needs out of the parser, with the signals in signalOrder. Position i then
// means the same signal in signalList, in the row message's names and units and in each array of
// decoded values; a change that skips a signal in one of them breaks the match.
void DbcManager::rebuildPlans()
{
    plans.clear();
    plans.reserve(parser.messagesById.size());
    for (const DbcMessage &message : std::as_const(parser.messagesById)) {
        DecodePlan plan;
        // Shared by pointer with every row decoded from this plan, so rows still held after
        // another load keep the names and units they were decoded with.
        auto rowMessage = std::make_shared<DbcRowMessage>();
        rowMessage->name = message.name;
        plan.dlc = message.dlc;
        plan.isExtended = message.isExtended;
        plan.signalList.reserve(message.signalOrder.size());
        for (const QString &name : message.signalOrder) {
            plan.signalList.append(message.signalsByName.value(name));
            rowMessage->signalNames.append(plan.signalList.constLast().name);
            rowMessage->units.append(plan.signalList.constLast().unit);
        }
        plan.rowMessage = std::move(rowMessage);
        // Simple multiplexing needs exactly one multiplexer; more than one is extended
        // multiplexing, decoded as without it.
        qsizetype multiplexers = 0;
        for (const DbcSignal &s : message.signalsByName)
            multiplexers += s.isMultiplexer ? 1 : 0;
        if (multiplexers == 1 && !message.extendedMultiplexing) {
            // Stores the multiplexer's position in decoding order. A negative index stands for
            // "not multiplexed", in which case decodeValues treats every signal as present.
            for (qsizetype i = 0; i < plan.signalList.size() && plan.multiplexer < 0; ++i)
                if (plan.signalList.at(i).isMultiplexer)
                    plan.multiplexer = i;
        }
        plans.insert(message.id, plan);
    }
}

// Lists the messages in the parser's messageOrder; an id that no longer resolves to a message is
// left out instead of giving an empty entry.
QVariantList DbcManager::messages() const
{
    const Keys &k = keys();
    QVariantList list;
    list.reserve(parser.messageOrder.size());
    for (quint32 id : parser.messageOrder) {
        const DbcMessage *m = parser.message(id);
        if (!m)
            continue;
        QVariantMap map;
        map.insert(k.id, uint(m->id));
        map.insert(k.idHex, QStringLiteral("0x%1").arg(m->id, 0, 16).toUpper());
        map.insert(k.name, m->name);
        map.insert(k.dlc, int(m->dlc));
        map.insert(k.isExtended, m->isExtended);
        map.insert(k.comment, m->comment);
        map.insert(k.transmitter, m->transmitter);
        map.insert(k.signalCount, qint64(m->signalsByName.size()));
        list.append(map);
    }
    return list;
}

QVariantList DbcManager::signalMap(uint canId) const
{
    const Keys &k = keys();
    QVariantList list;
    const DbcMessage *m = parser.message(canId);
    if (!m)
        return list;
    list.reserve(m->signalOrder.size());
    for (const QString &name : m->signalOrder) {
        const DbcSignal s = m->signalsByName.value(name);
        QVariantMap map;
        map.insert(k.name, s.name);
        map.insert(k.startBit, int(s.startBit));
        map.insert(k.length, int(s.length));
        map.insert(k.byteOrder, int(s.byteOrder));
        map.insert(k.isSigned, s.isSigned);
        map.insert(k.factor, s.factor);
        map.insert(k.offset, s.offset);
        map.insert(k.minimum, s.minimum);
        map.insert(k.maximum, s.maximum);
        map.insert(k.unit, s.unit);
        map.insert(k.comment, s.comment);
        list.append(map);
    }
    return list;
}

QString DbcManager::messageName(uint canId) const
{
    const DbcMessage *m = parser.message(canId);
    return m ? m->name : QString();
}

// ---- Decoding ------------------------------------------------------------------------

namespace {

// Frame data with zeros after it, for the word-load readers; longer data than any frame
// carries is walked in place.
struct PaddedData
{
    // Zeroed and 9 bytes longer than the largest payload copied here, because the word readers may
    // touch nine bytes from the first one they need. A field starting in byte 63 reads up to index
    // 71, within the 73.
    uchar bytes[64 + DbcBits::kPadding] = {};
    // Points into the object itself, so a copy of a PaddedData would still read the original's
    // buffer; pass it by reference.
    const uchar *data = bytes;
    qint64 size = 0;
    bool padded = true;

    explicit PaddedData(const QByteArray &source)
        : size(source.size())
    {
        if (size <= 64)
            std::memcpy(bytes, source.constData(), size_t(size));
        else {
            // Longer data is not copied, so the source must outlive this object. Without padding
            // after it, the word loads could run past its end, hence the switch to the bitwise
            // readers.
            data = reinterpret_cast<const uchar *>(source.constData());
            padded = false;
        }
    }
    quint64 intel(qint64 startBit, int length) const
    {
        return padded ? DbcBits::extractIntelPadded(data, size, startBit, length)
                      : DbcBits::extractIntel(data, size, startBit, length);
    }
    quint64 motorola(qint64 startBit, int length) const
    {
        return padded ? DbcBits::extractMotorolaPadded(data, size, startBit, length)
                      : DbcBits::extractMotorola(data, size, startBit, length);
    }
};

} // namespace

// Bytes 34 12 with start bit 4 and length 8 give 0x23: the little-endian word 0x1234 is shifted
// right by 4 and cut to 8 bits.
quint64 DbcManager::extractIntel(const QByteArray &data, int startBit, int length) const
{
    return PaddedData(data).intel(startBit, length);
}

// Bytes 12 34 with start bit 3 and length 8 also give 0x23: the start bit is the field's top bit,
// so the low half of the first byte comes before the high half of the second.
quint64 DbcManager::extractMotorola(const QByteArray &data, int startBit, int length) const
{
    return PaddedData(data).motorola(startBit, length);
}

// With a length of 4, raw 0xF becomes -1 and raw 0x7 stays 7.
qint64 DbcManager::signExtend(quint64 raw, int length) const
{
    return DbcBits::signExtend(raw, length);
}

// Writes one entry per signal of the plan, in the plan's order, so out must have room for
// signalList.size() entries. Value is either DecodedValue, which also keeps the raw bits, or the
// smaller value type of a compact row. The payload is padded once for all signals.
template <typename Value>
void DbcManager::decodeValues(const DecodePlan &plan, const QByteArray &data, Value *out)
{
    const PaddedData bytes(data);
    // Byte order 1 selects the Intel reader; any other value selects Motorola.
    const auto rawOf = [&bytes](const DbcSignal &s) {
        return s.byteOrder == 1 ? bytes.intel(s.startBit, s.length) : bytes.motorola(s.startBit, s.length);
    };
    // Branches compare with the multiplexer's raw value, as the file writes them.
    const bool multiplexed = plan.multiplexer >= 0;
    // Neither sign, factor nor offset is applied to the selector, since branch numbers are
    // compared with the bits themselves.
    const quint64 selected = multiplexed ? rawOf(plan.signalList.at(plan.multiplexer)) : 0;
    for (const DbcSignal &s : plan.signalList) {
        // A negative multiplexValue marks a signal that belongs to no branch and is present in
        // every frame. With selector 2, a signal of branch 2 is decoded and one of branch 3 is
        // not.
        out->present = !multiplexed || s.multiplexValue < 0 || quint64(s.multiplexValue) == selected;
        if (!out->present) {
            // An unselected signal still uses up its entry; without this step, all later values
            // would move to the wrong signal.
            ++out;
            continue;
        }
        const quint64 raw = rawOf(s);
        double number;
        // Value type 1 is a 32-bit float: raw 0x3F800000 gives 1.0. The bits are copied with
        // memcpy because reading them through a pointer of another type is undefined in C++.
        if (s.valueType == 1) {
            // The raw bits in the signal's byte order are the IEEE value's bits.
            const quint32 bits = quint32(raw);
            float single;
            std::memcpy(&single, &bits, sizeof single);
            number = double(single);
        } else if (s.valueType == 2) {
            std::memcpy(&number, &raw, sizeof number);
        } else {
            // A double holds integers exactly only up to 2^53, so a longer integer field may be
            // rounded here; the raw value kept in DecodedValue is not.
            number = s.isSigned ? double(DbcBits::signExtend(raw, s.length)) : double(raw);
        }
        // Decided at compile time, because the compact row's value type has no raw member to
        // assign to.
        if constexpr (std::is_same_v<Value, DecodedValue>)
            out->raw = raw;
        // A signed 8-bit field holding 0xFF, with factor 0.5 and offset 10, gives -1 * 0.5 + 10 =
        // 9.5.
        out->value = number * s.factor + s.offset;
        ++out;
    }
}

// Decodes one payload on request into a map per present signal. With no database, or an id without
// a plan, the list is empty. Only the id is matched here; the checks of frame type, direction and
// payload length are made in receiveFrames.
QVariantList DbcManager::decodeFrame(uint canId, const QByteArray &data) const
{
    QVariantList list;
    if (!loaded)
        return list;
    const auto it = plans.constFind(canId);
    if (it == plans.cend())
        return list;
    QVarLengthArray<DecodedValue, 32> values(it->signalList.size());
    decodeValues(*it, data, values.data());
    const Keys &k = keys();
    list.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values[i].present)
            continue;
        const DbcSignal &s = it->signalList.at(i);
        // Keys in their sorted order, each placed at the end without a search.
        QVariantMap map;
        map.insert(map.cend(), k.name, s.name);
        map.insert(map.cend(), k.rawValue, qulonglong(values[i].raw));
        map.insert(map.cend(), k.unit, s.unit);
        map.insert(map.cend(), k.value, values[i].value);
        list.append(map);
    }
    return list;
}

// Lets the callers skip decoding or emitting when nobody listens. The signal's meta method is
// looked up once and kept, as this runs for every batch.
bool DbcManager::signalValuesWanted() const
{
    static const QMetaMethod updated = QMetaMethod::fromSignal(&DbcManager::signalValueUpdated);
    return isSignalConnected(updated);
}

// values must come from decodeValues with the same plan, since names and units are taken by
// position. Signals of unselected branches are not announced.
template <typename Value>
void DbcManager::emitSignalValues(uint canId, const DecodePlan &plan, const Value *values, qulonglong timestamp)
{
    for (qsizetype i = 0; i < plan.signalList.size(); ++i) {
        if (!values[i].present)
            continue;
        const DbcSignal &s = plan.signalList.at(i);
        emit signalValueUpdated(canId, s.name, values[i].value, s.unit, timestamp);
    }
}

// The single-frame path: it feeds only signalValueUpdated, so without a listener it returns before
// decoding. It builds no rows and calls no row receivers.
void DbcManager::processCanFrame(uint canId, const QByteArray &data, qulonglong timestamp)
{
    if (!loaded || !signalValuesWanted())
        return;
    const auto it = plans.constFind(canId);
    if (it == plans.cend())
        return;
    QVarLengthArray<DecodedValue, 32> values(it->signalList.size());
    decodeValues(*it, data, values.data());
    emitSignalValues(canId, *it, values.data(), timestamp);
}

bool DbcManager::rowMapsWanted() const
{
    static const QMetaMethod decoded = QMetaMethod::fromSignal(&DbcManager::framesDecoded);
    return isSignalConnected(decoded);
}

// An owner has at most one receiver: adding again replaces the earlier one and moves it to the end
// of the calling order. The owner serves as the key for removal, and the callback stays in the
// list until removeRowReceiver is called for it.
void DbcManager::addRowReceiver(QObject *owner, RowReceiver receiver)
{
    removeRowReceiver(owner);
    rowReceivers.append({owner, std::move(receiver)});
}

void DbcManager::removeRowReceiver(QObject *owner)
{
    rowReceivers.removeIf([owner](const QPair<QObject *, RowReceiver> &r) { return r.first == owner; });
}

// Decodes each matching frame once and serves three kinds of consumer from the result: signal
// listeners during the loop, then the row receivers, then framesDecoded. With none of them
// present, the batch is dropped undecoded.
void DbcManager::receiveFrames(const QList<CanFrame> &frames)
{
    if (!loaded)
        return;
    const bool wantValues = signalValuesWanted();
    const bool wantMaps = rowMapsWanted();
    if (!wantValues && !wantMaps && rowReceivers.isEmpty())
        return;
    QList<DbcDecodedRow> rows;
    for (const CanFrame &frame : frames) {
        const auto it = plans.constFind(frame.canId);
        // Only received data frames of the plan's own frame type become rows; an equal number in
        // the other identifier format is another message. The payload may be longer than the DBC
        // length but not shorter: with a DLC of 8, 6 bytes are skipped and 12 are decoded.
        if (it == plans.cend() || frame.isExtended != it->isExtended || frame.isRtr || frame.direction != 0
            || frame.data.size() < it->dlc)
            continue;
        const DecodePlan &plan = *it;
        // Reserved at the first match only, so a batch without known messages allocates nothing.
        // The room covers the whole batch, so later rows are added without moving the earlier
        // ones.
        if (rows.isEmpty())
            rows.reserve(frames.size());
        DbcDecodedRow &row = rows.emplace_back();
        row.timestampUs = frame.timestampUs;
        row.canId = frame.canId;
        row.channel = frame.channel;
        row.dlc = frame.dlc;
        row.isExtended = frame.isExtended;
        row.isFd = frame.isFd;
        row.data = frame.data;
        row.message = plan.rowMessage;
        // Must come before decodeValues, which writes through a bare pointer and cannot enlarge
        // the array.
        row.values.resize(plan.signalList.size());
        decodeValues(plan, frame.data, row.values.data());

        // What processCanFrame would emit for this frame, from the values already decoded.
        if (wantValues)
            emitSignalValues(frame.canId, plan, row.values.constData(), frame.timestampUs);
    }
    if (rows.isEmpty())
        return;
    // A receiver may remove itself (or another) while it takes the batch.
    const QList<QPair<QObject *, RowReceiver>> receivers = rowReceivers;
    for (const auto &receiver : receivers)
        receiver.second(rows);
    // The maps cost far more than the compact rows, so they are built only if framesDecoded had a
    // listener when the batch began.
    if (wantMaps) {
        QVariantList maps;
        maps.reserve(rows.size());
        for (const DbcDecodedRow &row : std::as_const(rows))
            maps.append(row.toMap());
        emit framesDecoded(maps);
    }
}

// ---- CSV export ----------------------------------------------------------------------

bool DbcManager::saveReceived(const QVariant &url, const QVariantList &rows)
{
    if (rows.isEmpty()) {
        emit operationMessage(tr("保存失败：没有接收数据或目标文件无法写入"));
        return false;
    }
    const DialogPath::Result local = DialogPath::resolve(url);
    if (!local.ok()) {
        emit operationMessage(tr("保存失败：%1").arg(local.refusal));
        return false;
    }
    const QString path = local.path;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so each
    // failure return before that leaves an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        emit operationMessage(tr("保存失败：无法写入 %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    // The byte order mark lets spreadsheet programs recognise UTF-8, which the translated frame
    // types and names may need.
    out.setGenerateByteOrderMark(true);
    // The columns follow DbcDecodedRow::Field, because the loops below write the fields by their
    // number; a change to the enum needs the same change here.
    out << "Timestamp(us),Name,Direction,Channel,CAN ID,Type,Format,DLC,Data,Signals\n";
    // The page hands over its rows in their compact form, other callers as maps; both give
    // the same fields.
    const QMetaType compact = QMetaType::fromType<DbcDecodedRow>();
    for (const QVariant &item : rows) {
        QVariant fields[DbcDecodedRow::FieldCount];
        if (item.metaType() == compact) {
            const DbcDecodedRow *row = static_cast<const DbcDecodedRow *>(item.constData());
            for (int f = 0; f < DbcDecodedRow::FieldCount; ++f)
                fields[f] = row->field(f);
        } else {
            const QVariantMap row = item.toMap();
            for (int f = 0; f < DbcDecodedRow::FieldCount; ++f)
                fields[f] = row.value(DbcDecodedRow::key(f));
        }
        // Both row forms carry the frame type as source text, so it is translated here, in the
        // language in use when saving. The named byte array keeps the characters alive while
        // translate reads them.
        const QByteArray type = fields[DbcDecodedRow::Type].toString().toUtf8();
        fields[DbcDecodedRow::Type] = QCoreApplication::translate("CanFrameDisplay", type.constData());
        for (int f = 0; f < DbcDecodedRow::FieldCount; ++f) {
            if (f > 0)
                out << ',';
            out << csvField(fields[f]);
        }
        out << '\n';
    }
    // Empties the stream's own buffer into the file, so that a write error shows in the status
    // before commit() is reached.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        file.cancelWriting();
        emit operationMessage(tr("保存失败：无法写入 %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    if (!file.commit()) {
        emit operationMessage(tr("保存失败：无法写入 %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    emit operationMessage(tr("接收数据已保存"));
    return true;
}

// ---- Send schedule -------------------------------------------------------------------

bool DbcManager::startSending(const QVariantList &rows, int frameInterval, int cycleInterval, int cycles)
{
    // A start during a running schedule is refused without a message and leaves that schedule
    // unchanged.
    if (sendTimer.isActive())
        return false;
    if (rows.isEmpty() || frameInterval <= 0 || cycleInterval <= 0 || cycles <= 0 || !rowSender) {
        emit operationMessage(tr("请选择发送消息，并填写大于 0 的间隔和循环次数"));
        return false;
    }
    const Keys &k = keys();
    // All rows are checked before any member is set, so one bad row means that nothing is sent at
    // all. A row without a DLC counts as 0 and must then have no data digits.
    for (const QVariant &item : rows) {
        const QVariantMap row = item.toMap();
        const int dlc = row.value(k.dlc).toInt();
        if (dlc < 0 || dlc > 64 || !dataFitsDlc(row.value(k.data).toString(), dlc)) {
            emit operationMessage(tr("发送数据必须是与 DLC 字节数一致的十六进制数据"));
            return false;
        }
    }
    sendRows = rows;
    sendIndex = 0;
    cyclesLeft = cycles;
    frameMs = frameInterval;
    cycleMs = cycleInterval;
    // The first row also goes through the timer, so it is sent from the event loop after this call
    // has returned. Three rows with 10 ms between frames, 100 ms between cycles and 2 cycles are
    // due at 0, 10, 20, 120, 130 and 140 ms.
    startSendTimer(0);
    emit sendingChanged();
    return true;
}

// Clearing the rows is what marks the schedule as ended; sendNext looks for it after each
// hand-over. sendingChanged is emitted even if nothing was running.
void DbcManager::stopSending()
{
    sendTimer.stop();
    sendRows.clear();
    emit sendingChanged();
}

void DbcManager::startSendTimer(int ms)
{
    lastSendInterval = ms;
    sendTimer.start(ms);
}

bool DbcManager::fireSendTimerForTest()
{
    if (!sendTimer.isActive())
        return false;
    // A single-shot timer is already inactive when its timeout arrives, so it is stopped first to
    // give sendNext the same state.
    sendTimer.stop();
    sendNext();
    return true;
}

void DbcManager::sendNext()
{
    if (sendRows.isEmpty() || sendIndex < 0 || sendIndex >= sendRows.size())
        return;
    // A copy, since rowSender may call stopSending, which clears sendRows while the row is still
    // in use.
    const QVariantMap row = sendRows.at(sendIndex).toMap();
    const bool accepted = rowSender && rowSender(row);
    // A missing sender counts as a refusal. One refused row ends the whole schedule, with no retry
    // and no skipping to the next row.
    if (!accepted) {
        stopSending();
        emit operationMessage(tr("发送已停止：请检查设备连接、总线模式和数据长度"));
        return;
    }
    // The hand-over itself may have ended the schedule; then nothing follows it.
    if (sendRows.isEmpty())
        return;
    ++sendIndex;
    if (sendIndex < sendRows.size()) {
        startSendTimer(frameMs);
        return;
    }
    // Counted down only after the last row of a pass, so a cycle count of 1 sends each row once
    // and never uses the cycle gap.
    --cyclesLeft;
    if (cyclesLeft > 0) {
        sendIndex = 0;
        startSendTimer(cycleMs);
        return;
    }
    // Stopped before the message goes out, so a slot that reacts to it can start a new schedule.
    stopSending();
    emit operationMessage(tr("DBC 发送调度完成，实际发送结果请查看设备收发记录"));
}
