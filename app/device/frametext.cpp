/*
 * Turns the hex text of identifiers and data into CAN records, and bytes back into display text.
 * formatCanFrameInput repairs whatever it gets, while prepareFrame and parseTaskInput refuse an
 * identifier that needs more than 32 bits. They share one path: strip the identifier to its hex
 * digits, parse it, then cut or zero-fill the data to a length clamped to 0..64. prepareFrame
 * hands its result to makeFrame, which fills the record.
 */
#include "device/frametext.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace FrameText {

namespace {

// Built once: these run up to 64 times per poll tick and a million times per burst.
const QRegularExpression &nonHex()
{
    static const QRegularExpression re(QStringLiteral("[^0-9a-fA-F]"));
    return re;
}

// Drops separators and prefixes alike: "0x1A3" loses only its x and becomes "01A3", which has the
// same value.
QString stripNonHex(const QString &text)
{
    QString s = text;
    s.remove(nonHex());
    return s;
}

// Parses hex text as an unsigned 32-bit value; false when it does not fit.
bool parseHex32(const QString &digits, quint32 &value)
{
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, 16);
    // Text over 64 bits already fails in the conversion; this bound catches the rest, such as
    // "100000000". On failure value keeps what the caller put there.
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    value = quint32(v);
    return true;
}

void fitTo(QByteArray &bytes, int length)
{
    if (bytes.size() > length)
        bytes.truncate(length);
    else if (bytes.size() < length)
        bytes.append(QByteArray(length - bytes.size(), '\0'));
}

} // namespace

QString hexPairs(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QVariantMap formatCanFrameInput(const QString &rawId, bool isExt, bool isRtr, int dlc, const QString &rawData)
{
    QString idDigits = stripNonHex(rawId);
    if (idDigits.isEmpty())
        idDigits = QStringLiteral("1");
    quint32 id = 1;
    if (!parseHex32(idDigits, id))
        id = 1;
    // Excess bits are dropped, not refused: a standard "1FFF" shows as 7FF and "800" as 000.
    id &= isExt ? 0x1FFFFFFFu : 0x7FFu;
    const QString idHex = QStringLiteral("%1").arg(id, isExt ? 8 : 3, 16, QLatin1Char('0')).toUpper();

    const int length = std::clamp(dlc, 0, 64);
    QString dataHex;
    if (!isRtr && length > 0) {
        QString digits = stripNonHex(rawData);
        // An odd last digit becomes a byte of its own: "123" turns into "1203", bytes 12 03. Left
        // odd, fromHex would pair from the end and give 01 23.
        if (digits.size() % 2 != 0)
            digits.insert(digits.size() - 1, QLatin1Char('0'));
        QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
        fitTo(bytes, length);
        dataHex = hexPairs(bytes);
    }

    QVariantMap map;
    map.insert(QStringLiteral("idHex"), idHex);
    map.insert(QStringLiteral("displayId"), QStringLiteral("0x") + idHex);
    map.insert(QStringLiteral("dataHex"), dataHex);
    map.insert(QStringLiteral("isExt"), isExt);
    map.insert(QStringLiteral("isRtr"), isRtr);
    map.insert(QStringLiteral("dlc"), length);
    map.insert(QStringLiteral("canId"), uint(id));
    return map;
}

BRIVET_Frame makeFrame(quint32 id, bool isExt, bool isRtr, const QByteArray &data, bool isBrs, int dlc,
                       bool isCanFd, quint8 channel)
{
    BRIVET_Frame f;
    std::memset(&f, 0, sizeof f);
    f.canId = id;
    f.channel = channel;
    if (isRtr) {
        f.flags = quint8((isExt ? BRIVET_FLAG_EXTENDED : 0u) | BRIVET_FLAG_REMOTE);
        const int length = dlc >= 0 ? dlc : int(data.size());
        // 65 stands in for every larger size, since the cast to quint8 would turn 256 into 0.
        f.dataLen = quint8(length > 64 ? 65 : length);
        return f;
    }
    quint8 flags = isExt ? BRIVET_FLAG_EXTENDED : 0u;
    if (isCanFd) {
        flags |= BRIVET_FLAG_FD;
        if (isBrs)
            flags |= BRIVET_FLAG_BRS;
    }
    f.flags = flags;
    const int size = int(data.size());
    f.dataLen = quint8(size > 64 ? 65 : size);
    if (size <= 64 && size > 0)
        std::memcpy(f.data, data.constData(), size_t(size));
    return f;
}

bool prepareFrame(const QString &idHex, bool isExt, bool isRtr, int dlc, const QString &dataHex, bool incId,
                  bool incData, int stepIndex, bool isBrs, bool isCanFd, quint8 channel, BRIVET_Frame &out)
{
    if ((isCanFd && isRtr) || (!isCanFd && isBrs))
        return false;

    QString idDigits = stripNonHex(idHex);
    if (idDigits.isEmpty())
        idDigits = QStringLiteral("123");
    quint32 id = 0;
    if (!parseHex32(idDigits, id))
        return false;
    const quint32 step = quint32(stepIndex);
    // Counts round within the identifier range: standard 7FF plus step 1 gives 2048 % 2048 = 0.
    if (incId)
        id = (id + step) % (isExt ? 0x20000000u : 2048u);

    QByteArray data = QByteArray::fromHex(dataHex.toLatin1());
    // Done for remote frames too: makeFrame gets dlc -1 below and takes their length from this
    // size, without copying the bytes.
    fitTo(data, std::clamp(dlc, 0, 64));

    if (incData && !isRtr && !data.isEmpty()) {
        auto *b = reinterpret_cast<quint8 *>(data.data());
        if (data.size() == 1) {
            b[0] = quint8((b[0] + step) & 0xFFu);
        } else {
            // The first two bytes count as one big-endian number: 00 FF plus 1 gives 01 00, and FF
            // FF plus 1 wraps to 00 00.
            const quint32 v = ((quint32(b[0]) << 8 | b[1]) + step) & 0xFFFFu;
            b[0] = quint8(v >> 8);
            b[1] = quint8(v & 0xFFu);
        }
    }

    out = makeFrame(id, isExt, isRtr, data, isBrs, -1, isCanFd, channel);
    return true;
}

bool parseTaskInput(const QString &idHex, bool isExt, bool isRtr, int dlc, const QString &dataHex, TaskInput &out)
{
    QString idDigits = stripNonHex(idHex);
    if (idDigits.isEmpty())
        idDigits = QStringLiteral("001");
    quint32 id = 0;
    if (!parseHex32(idDigits, id))
        return false;
    out.canId = id & (isExt ? 0x1FFFFFFFu : 0x7FFu);
    out.dlc = quint8(std::clamp(dlc, 0, 64));
    out.data.clear();
    if (!isRtr && out.dlc > 0) {
        QString digits = dataHex;
        digits.remove(QLatin1Char(' '));
        out.data = QByteArray::fromHex(digits.toLatin1());
        fitTo(out.data, out.dlc);
    }
    return true;
}

// FD mode rules out just remote frames; classic mode takes them, but neither bit-rate switching
// nor more than 8 bytes.
bool modeCompatible(bool isCanFd, bool isRtr, bool isBrs, int dlc)
{
    if (isCanFd)
        return !isRtr;
    return !isBrs && dlc <= 8;
}

} // namespace FrameText
