/*
 * Feeds list views from data held elsewhere and shows cut lines in a tooltip. Both models answer
 * rowCount() from the count the views were last told, not from the source's present size, so
 * sync() or publish() has to run before new rows appear.
 */
#include "app/ListModels.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace app {

CutLineToolTip::CutLineToolTip(QAbstractItemView* view) : QObject(view), m_view(view) {
    view->viewport()->installEventFilter(this);
}

QString CutLineToolTip::textAt(const QPoint& viewportPos) const {
    const QModelIndex index = m_view->indexAt(viewportPos);
    if (!index.isValid())
        return {};
    const QString text = index.data().toString();
    const QStyle* style = m_view->style();
    const int margin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1);
    const int left = m_view->visualRect(index).left();
    // A focus margin of 2 gives 2 * (2 + 1) = 6 extra pixels. With left at 0 and a viewport 200
    // wide, text of 194 needs 200 and fits; 195 needs 201 and is cut.
    const int need = QFontMetrics(m_view->font()).horizontalAdvance(text) + margin;
    return left + need > m_view->viewport()->width() ? text : QString();
}

bool CutLineToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view->viewport() || event->type() != QEvent::ToolTip)
        return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = textAt(help->pos());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, m_view->viewport(),
                           m_view->visualRect(m_view->indexAt(help->pos())));
    // Handled even when no tooltip is shown, so the view's own tooltip handling does not run as
    // well.
    return true;
}

EngineListModel::EngineListModel(CountFn count, ItemFn item, QObject* parent)
    : QAbstractListModel(parent), m_count(std::move(count)), m_item(std::move(item)) {}

int EngineListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant EngineListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows)
        return {};
    return itemText(index.row());
}

QString EngineListModel::itemText(int row) const {
    // The engine may have shrunk its list since the views were last told (refreshes are rate
    // limited during loads and runs): never read past its end.
    if (row < 0 || static_cast<std::size_t>(row) >= m_count())
        return {};
    return QString::fromStdString(m_item(static_cast<std::size_t>(row)));
}

void EngineListModel::sync() {
    beginResetModel();
    // Changed between begin and end of the reset, since rowCount() reports it.
    m_rows = static_cast<int>(m_count());
    endResetModel();
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_published);
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= m_published)
        return {};
    // With 5 lines published, row 0 reads m_lines[4] and row 4 reads m_lines[0]. Lines appended
    // since then do not shift the rows.
    return m_lines[m_published - 1 - row];
}

bool LogModel::publish() {
    if (m_published == m_lines.size())
        return false;
    // New lines go on top of the published ones.
    const int added = static_cast<int>(m_lines.size() - m_published);
    // The last row is inclusive: 3 new lines are rows 0 to 2. The early return keeps the range
    // from becoming 0 to -1.
    beginInsertRows({}, 0, added - 1);
    m_published = m_lines.size();
    endInsertRows();
    return true;
}

QStringList LogModel::lines() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_lines.size()));
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
        out.push_back(*it);
    return out;
}

}  // namespace app
