/*
 * Paints a plain bar whose setters keep the maximum at 1 or more and the value between 0 and it,
 * as the division in paintEvent() needs.
 */
#include "app/ProgressBarStandIn.h"

#include <QPainter>

#include <algorithm>

namespace app {

void ProgressBarStandIn::setMax(int max) {
    m_max = std::max(max, 1);
    m_value = std::min(m_value, m_max);
    update();
}

void ProgressBarStandIn::setValue(int value) {
    m_value = std::clamp(value, 0, m_max);
    update();
}

void ProgressBarStandIn::setText(const QString& text) {
    m_text = text;
    update();
}

void ProgressBarStandIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), QColor(0xE9, 0xE3, 0xD3));
    // Multiplied in 64 bits to avoid overflow: width 300 at 50 of 100 fills 150 pixels.
    const int fill = static_cast<int>(static_cast<long long>(width()) * m_value / m_max);
    p.fillRect(QRect(0, 0, fill, height()), QColor(0xEF, 0xD5, 0x85));
    p.setPen(QColor(0xCC, 0xA8, 0x3E));
    p.drawRect(r);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

}  // namespace app
