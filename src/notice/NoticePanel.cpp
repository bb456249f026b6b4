#include "notice/NoticePanel.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace notice {

namespace {

// An answer the server completed, whatever its status: an error page (404, 500, ...) is a body
// like any other. A connection that broke or an answer that could not be parsed is none.
bool answerArrived(const QNetworkReply& reply) {
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return false;
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError) return true;
    return error >= QNetworkReply::ContentAccessDenied && error != QNetworkReply::ProtocolFailure;
}

}  // namespace

NoticePanel::NoticePanel(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("WebBrowser1"));

    // Read-only, and nothing moves the panel to another page: links only report the click.
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &NoticePanel::openLink);

    // Links stay clickable (and reachable by Tab), text is not selectable.
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // No menu here, and the click is not handed on to the window's own menu either.
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);

    // The body font is 14px; set on the panel itself, so the window's font does not change it.
    QFont bodyFont = font();
    bodyFont.setPixelSize(14);
    setFont(bodyFont);

    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &NoticePanel::onDeadline);
}

NoticePanel::~NoticePanel() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void NoticePanel::startLoadTimer() {
    if (m_loadTimer) return;
    m_loadTimer = new QTimer(this);
    m_loadTimer->setObjectName(QStringLiteral("加载内容"));
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(kLoadDelayMs);
    connect(m_loadTimer, &QTimer::timeout, this, &NoticePanel::loadNotice);
    m_loadTimer->start();
}

void NoticePanel::setLocalText(const QString& text) {
    m_localText = text;
    if (!m_noticeShown) setPlainText(text);
}

void NoticePanel::setLinkOpener(LinkOpener opener) { m_linkOpener = std::move(opener); }

void NoticePanel::setDateTimeTextSource(DateTimeTextSource source) {
    m_dateTimeText = std::move(source);
}

void NoticePanel::loadNotice() {
    if (m_loadTimer) m_loadTimer->stop();
    if (m_loadStarted) return;
    m_loadStarted = true;

    const QString when = m_dateTimeText
                             ? m_dateTimeText()
                             : localDateTimeText(QDateTime::currentDateTime(), QLocale::system());
    const QUrl address = noticeUrl(m_serverAddress, when);
    if (!address.isValid()) return;
    m_noticeAddress = address;

    if (!m_network) m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &NoticePanel::onReplyData);
    connect(m_reply, &QNetworkReply::finished, this, &NoticePanel::onReplyFinished);
    m_deadline.start(m_timeoutMs);
}

void NoticePanel::onReplyData() {
    if (m_reply && m_reply->bytesAvailable() > kNoticeMaxBytes) endFetch(Outcome::Failed, {});
}

void NoticePanel::onReplyFinished() {
    if (!m_reply) return;
    if (!answerArrived(*m_reply)) {
        endFetch(Outcome::Failed, {});
        return;
    }
    if (const std::optional<QString> fragment = noticeFragment(m_reply->readAll()))
        endFetch(Outcome::Notice, *fragment);
    else
        endFetch(Outcome::Fallback, fallbackText());
}

void NoticePanel::onDeadline() {
    if (m_reply) endFetch(Outcome::Fallback, fallbackText());
}

void NoticePanel::endFetch(Outcome outcome, const QString& html) {
    m_deadline.stop();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        // Whatever the reply does from now on (a late answer included) reaches nobody.
        reply->disconnect(this);
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
    }
    if (outcome != Outcome::Failed) {
        m_noticeShown = true;
        setHtml(html);
    }
    emit noticeFetchEnded(outcome);
}

void NoticePanel::openLink(const QUrl& link) {
    // A link within the notice ("#part") scrolls the panel; it is no address.
    if (link.isRelative() && link.path().isEmpty() && !link.hasQuery() && link.hasFragment()) {
        scrollToAnchor(link.fragment());
        return;
    }
    // A relative link means the server the notice came from.
    const QUrl target =
        link.isRelative() && m_noticeAddress.isValid() ? m_noticeAddress.resolved(link) : link;
    if (!isOpenableLink(target)) return;
    if (m_linkOpener)
        m_linkOpener(target);
    else
        QDesktopServices::openUrl(target);
}

void NoticePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5 || event->matches(QKeySequence::Refresh) ||
        event->matches(QKeySequence::SelectAll)) {
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void NoticePanel::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

QVariant NoticePanel::loadResource(int /*type*/, const QUrl& name) {
    // A null answer lets the document decode a data: URL itself; anything else gets an empty
    // (non-null) answer, so the document does not go on to read a local file or resource.
    if (name.scheme().compare(u"data", Qt::CaseInsensitive) == 0) return {};
    return QVariant(QByteArray());
}

}  // namespace notice
