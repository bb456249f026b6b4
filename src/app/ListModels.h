#pragma once
// Read-only list models over the engine's lists and the operation log. The engine keeps the
// working lists exact; a model only tells its view how many rows there are and what they say,
// so showing 5000 stocks or 10000 records costs the rows on screen, not the whole list.
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace app {

// Shows a list's line whole in a tooltip where the list cuts it at its right edge (a log line
// with a long path); a line that fits gets none. Installed on the view's viewport.
class CutLineToolTip : public QObject {
    Q_OBJECT
public:
    explicit CutLineToolTip(QAbstractItemView* view);
    // The tooltip for the line at a point of the viewport: its text when cut, else empty.
    [[nodiscard]] QString textAt(const QPoint& viewportPos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_view;
};

class EngineListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using CountFn = std::function<std::size_t()>;
    using ItemFn = std::function<std::string(std::size_t)>;
    EngineListModel(CountFn count, ItemFn item, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The engine's list was rebuilt or changed: the views read it afresh.
    void sync();
    [[nodiscard]] QString itemText(int row) const;

private:
    CountFn m_count;
    ItemFn m_item;
    int m_rows = 0;   // what the views were last told
};

// The operation log: the newest line first. Lines are kept oldest first, so adding one is an
// append; the views learn of new lines when publish() runs, at the window's refresh rate.
class LogModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void append(QString line) { m_lines.push_back(std::move(line)); }
    // Tells the views of the lines added since; false when there were none.
    bool publish();
    // All lines, newest first, whether published or not.
    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] std::size_t size() const { return m_lines.size(); }

private:
    std::vector<QString> m_lines;   // oldest first
    std::size_t m_published = 0;
};

}  // namespace app
