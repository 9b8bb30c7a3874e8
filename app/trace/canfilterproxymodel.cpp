/*
 * Judges source rows by status, identifier, channel, direction, type and search text, and spreads
 * the work on a large grouped trace over several turns of the event loop. A setter that changes
 * something ends in refilter(), which makes the base class ask filterAcceptsRow() again. For a
 * CanAggregateModel of 100000 rows or more, threads first fill m_verdicts, and after a reset the
 * rows are let in slice by slice up to m_revealed. Table and boundary belong together: both are
 * brought up to date before the base class looks at the rows, and both are dropped when revealing
 * ends.
 */
#include "trace/canfilterproxymodel.h"

#include "trace/canaggregatemodel.h"
#include "trace/traceroles.h"

#include <QRegularExpression>
#include <QThread>

#include <thread>

namespace {

// Below this many rows one thread filters them quickly enough.
constexpr int kParallelRows = 100000;
// Rows taken in by one turn of the event loop while a large trace is revealed.
constexpr int kRevealSlice = 250000;

} // namespace

CanFilterProxyModel::CanFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setFilterRole(TraceRole::Status);
    // Lets the base class judge a row again when its data changes, so a hidden transmit appears
    // once its status is no longer 0.
    setDynamicSortFilter(true);
    m_revealTimer = new QTimer(this);
    m_revealTimer->setSingleShot(true);
    // A zero interval fires on the next turn of the event loop; revealMore() starts the timer
    // again while rows remain.
    m_revealTimer->setInterval(0);
    connect(m_revealTimer, &QTimer::timeout, this, &CanFilterProxyModel::revealMore);
}

// Keeps two forms of the text: the trimmed one decides whether anything changed, the one without
// inner whitespace is what rows are compared with. "12 3" therefore searches for 123.
void CanFilterProxyModel::setSearchText(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_searchText)
        return;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    m_searchText = trimmed;
    m_compactSearch = trimmed;
    m_compactSearch.remove(whitespace);
    bool ok = false;
    const qulonglong value = m_compactSearch.toULongLong(&ok, 16);
    // A number that does not fit in 32 bits cannot equal an identifier, so it is searched for as
    // text only.
    m_searchIsHex = ok && value <= 0xFFFFFFFFull;
    m_searchHexValue = m_searchIsHex ? quint32(value) : 0;
    refilter();
}

void CanFilterProxyModel::setChannelFilter(int index)
{
    if (index == m_channelFilter)
        return;
    m_channelFilter = index;
    refilter();
}

void CanFilterProxyModel::setDirFilter(int index)
{
    index = qBound(0, index, 2);
    if (index == m_dirFilter)
        return;
    m_dirFilter = index;
    refilter();
}

void CanFilterProxyModel::setTypeFilter(int index)
{
    index = qBound(0, index, 7);
    if (index == m_typeFilter)
        return;
    m_typeFilter = index;
    refilter();
}

// Returns the parser's message on failure and leaves the rules in force as they were. An empty
// text is also an error, so rules are removed through clearIdFilter().
QString CanFilterProxyModel::applyIdFilter(QString rules, bool exclude)
{
    QList<IdRange> ranges;
    const QString error = CanIdRules::parse(rules, &ranges);
    if (!error.isEmpty())
        return error;
    m_idRanges = ranges;
    m_excludeMatches = exclude;
    refilter();
    return QString();
}

void CanFilterProxyModel::clearIdFilter()
{
    if (m_idRanges.isEmpty())
        return;
    m_idRanges.clear();
    refilter();
}

void CanFilterProxyModel::setSourceModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    stopRevealing();
    m_rowsUnseen = true;
    // Connected before the proxy's own handlers, so that held-back rows are settled before
    // the proxy looks at a change.
    if (model) {
        m_sourceConnections = {
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
                // Held-back rows and verdicts describe the old content, so they are forgotten
                // before the source replaces it.
                stopRevealing();
                m_rowsUnseen = true;
            }),
            connect(model, &QAbstractItemModel::dataChanged, this, &CanFilterProxyModel::sourceRowsChanged),
            connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                    [this](const QModelIndex &, int first) {
                        // An insertion above the boundary would shift rows away from their
                        // verdicts, so all are taken in first. Rows added at or after the boundary
                        // simply wait for their slice.
                        if (first < m_revealed)
                            revealAll();
                    }),
            connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CanFilterProxyModel::revealAll),
            connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &CanFilterProxyModel::revealAll),
            connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &CanFilterProxyModel::revealAll),
        };
    }
    QSortFilterProxyModel::setSourceModel(model);
}

// Runs inside the base class's first walk, hence const with mutable members. For a small or
// ungrouped source m_revealed stays -1 and rows are judged one by one.
void CanFilterProxyModel::firstWalk() const
{
    m_rowsUnseen = false;
    m_verdicts.clear();
    const QAbstractItemModel *source = parallelSource();
    const int rows = source ? source->rowCount() : 0;
    if (rows < kParallelRows)
        return;
    // The verdicts are kept up to date until the next turn of the event loop drops them.
    m_revealed = qMin(rows, kRevealSlice);
    computeVerdicts(0, m_revealed);
    m_revealTimer->start();
}

void CanFilterProxyModel::revealMore()
{
    const QAbstractItemModel *source = sourceModel();
    if (m_revealed < 0 || !source)
        return;
    const int rows = source->rowCount();
    // The row count is read afresh, so rows appended meanwhile are included. With 600000 rows the
    // boundary goes 250000, 500000, 600000.
    const int end = rows - m_revealed > kRevealSlice ? m_revealed + kRevealSlice : rows;
    computeVerdicts(m_revealed, end);
    m_revealed = end;
    // Calls filterAcceptsRow() again, which reads the table and the boundary, so both must already
    // cover the new slice.
    invalidateRowsFilter();
    if (end >= rows)
        stopRevealing();
    else
        m_revealTimer->start();
}

void CanFilterProxyModel::revealAll()
{
    const QAbstractItemModel *source = sourceModel();
    if (m_revealed < 0 || !source)
        return;
    m_revealTimer->stop();
    const int rows = source->rowCount();
    computeVerdicts(m_revealed, rows);
    m_revealed = rows;
    invalidateRowsFilter();
    stopRevealing();
}

void CanFilterProxyModel::stopRevealing()
{
    if (m_revealTimer)
        m_revealTimer->stop();
    m_revealed = -1;
    m_verdicts.clear();
}

void CanFilterProxyModel::sourceRowsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // The proxy takes a changed row's verdict from the table while rows are held back.
    if (m_revealed < 0 || topLeft.parent().isValid())
        return;
    const int first = qMax(0, topLeft.row());
    // Rows past the boundary get their verdict with their slice. With m_revealed at 250000, a
    // change of rows 249990 to 250010 recomputes 249990 to 249999.
    const int last = qMin(bottomRight.row(), m_revealed - 1);
    if (first > last)
        return;
    computeVerdicts(first, last + 1);
}

void CanFilterProxyModel::refilter()
{
    // While rows are held back, only those already let in are judged again; the others meet the
    // new filter when their slice comes.
    if (m_revealed >= 0) {
        m_verdicts.clear();
        computeVerdicts(0, m_revealed);
        invalidateFilter();
        return;
    }
    const QAbstractItemModel *source = parallelSource();
    const int rows = source && !m_rowsUnseen ? source->rowCount() : 0;
    m_verdicts.clear();
    if (rows >= kParallelRows)
        computeVerdicts(0, rows);
    invalidateFilter();
    // Outside a reveal sourceRowsChanged() does not maintain the table, so keeping it would answer
    // later changes with old verdicts.
    m_verdicts.clear();
}

const QAbstractItemModel *CanFilterProxyModel::parallelSource() const
{
    // The grouped trace's rows are plain values that its data() only reads, so several threads
    // may ask for them while this one waits; other sources are filtered row by row here.
    return qobject_cast<const CanAggregateModel *>(sourceModel());
}

void CanFilterProxyModel::computeVerdicts(int first, int last) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source || last <= first)
        return;
    // New entries start as 0, which means rejected, until the work below writes them. The elements
    // are char rather than bool because threads may write neighbouring chars at once, but not bits
    // packed into one byte.
    if (m_verdicts.size() < size_t(last))
        m_verdicts.resize(size_t(last), 0);
    char *const out = m_verdicts.data();
    const int threads = parallelSource() && last - first >= kParallelRows ? qBound(1, QThread::idealThreadCount(), 8) : 1;
    // Goes to acceptsRow() directly, because filterAcceptsRow() would read the table that is being
    // filled.
    const auto work = [this, source, out](int from, int to) {
        for (int row = from; row < to; ++row)
            out[row] = acceptsRow(source, row, QModelIndex());
    };
    if (threads < 2) {
        work(first, last);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    // Computed in 64 bits, as span times t can exceed an int. Each share ends where the next
    // begins: 100000 rows on three threads split at 33333 and 66666.
    const qint64 span = last - first;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(work, first + int(span * t / threads), first + int(span * (t + 1) / threads));
    // This thread takes the first share, then waits for the others, so the source cannot be
    // changed from here meanwhile.
    work(first, first + int(span / threads));
    for (std::thread &worker : workers)
        worker.join();
}

bool CanFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!sourceParent.isValid()) {
        // Without rows mapped, the proxy asks for every row from the first on: the first walk.
        if (m_rowsUnseen)
            firstWalk();
        // Held-back rows are refused whatever they contain; the table is consulted only below the
        // boundary.
        if (m_revealed >= 0 && sourceRow >= m_revealed)
            return false;
        if (sourceRow >= 0 && size_t(sourceRow) < m_verdicts.size())
            return m_verdicts[size_t(sourceRow)] != 0;
    }
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    return acceptsRow(source, sourceRow, sourceParent);
}

// Applies the filters one after another, and a row must pass them all. It may run on several
// threads at once, so it must only read members and the source.
bool CanFilterProxyModel::acceptsRow(const QAbstractItemModel *source, int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    // An invalid QVariant reads as 0 too, so a source that gives no Status has all its rows
    // hidden.
    if (index.data(TraceRole::Status).toInt() == 0)
        return false;

    if (!m_idRanges.isEmpty()) {
        const bool matched = CanIdRules::contains(m_idRanges, index.data(TraceRole::RawId).toUInt());
        // Equal values reject in both modes: no match while including (false, false), or a match
        // while excluding (true, true).
        if (matched == m_excludeMatches)
            return false;
    }

    // Any other index lets both channels through, since setChannelFilter() does not limit its
    // argument.
    if (m_channelFilter == 1 || m_channelFilter == 2) {
        const QString channel = index.data(TraceRole::Channel).toString();
        if (channel != (m_channelFilter == 1 ? QLatin1String("1") : QLatin1String("2")))
            return false;
    }

    if (m_dirFilter != 0) {
        const QString dir = index.data(TraceRole::Dir).toString();
        if (dir != (m_dirFilter == 1 ? QLatin1String("Rx") : QLatin1String("Tx")))
            return false;
    }

    if (m_typeFilter != 0) {
        const bool isError = index.data(TraceRole::IsError).toBool();
        // Choice 7 shows error frames alone; choices 1 to 6 hide them before looking at the
        // format.
        if (m_typeFilter == 7) {
            if (!isError)
                return false;
        } else {
            if (isError)
                return false;
            bool keep = true;
            switch (m_typeFilter) {
            case 1: keep = !index.data(TraceRole::IsExtended).toBool(); break;
            case 2: keep = index.data(TraceRole::IsExtended).toBool(); break;
            case 3: keep = !index.data(TraceRole::IsRtr).toBool(); break;
            case 4: keep = index.data(TraceRole::IsRtr).toBool(); break;
            case 5: keep = index.data(TraceRole::IsFd).toBool(); break;
            case 6: keep = !index.data(TraceRole::IsFd).toBool(); break;
            default: break;
            }
            if (!keep)
                return false;
        }
    }

    if (!m_searchText.isEmpty()) {
        const QString idText = index.data(TraceRole::CanId).toString();
        // Comparing numbers ignores leading zeros, so 7 finds 007. Without equality the text
        // search still runs, so 12 also finds 123.
        if (m_searchIsHex) {
            bool ok = false;
            const qulonglong value = idText.toULongLong(&ok, 16);
            const quint32 id = (ok && value <= 0xFFFFFFFFull) ? quint32(value) : 0;
            if (id == m_searchHexValue)
                return true;
        }
        if (idText.contains(m_compactSearch, Qt::CaseInsensitive))
            return true;
        QStringView needle(m_compactSearch);
        if (needle.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            needle = needle.mid(2);
        // Searching for a bare "0x" leaves nothing here, and an empty needle would be contained in
        // every payload.
        if (!needle.isEmpty()) {
            QString dataText = index.data(TraceRole::Data).toString();
            // Without the spaces a needle can span bytes: "1122" finds "11 22", and so does "12".
            dataText.remove(QLatin1Char(' '));
            if (dataText.contains(needle, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }
    return true;
}
