#pragma once
// Stands in for the drawn progress bar until the chrome's control is linked in: the same
// properties (Max, Value, Text), drawn plainly.
#include <QWidget>

namespace app {

class ProgressBarStandIn : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBarStandIn(QWidget* parent = nullptr) : QWidget(parent) {}
    void setMax(int max);
    void setValue(int value);
    void setText(const QString& text);
    [[nodiscard]] int max() const { return m_max; }
    [[nodiscard]] int value() const { return m_value; }
    [[nodiscard]] const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_max = 100;
    int m_value = 50;
    QString m_text;
};

}  // namespace app
