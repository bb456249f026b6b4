#pragma once
// The notice panel WebBrowser1 at the bottom of Form1: a read-only HTML view that shows, once per
// start, the notice the maker publishes on the server.
//
// Use from Form1 (in place of a plain placeholder widget; the panel names itself "WebBrowser1";
// the app target links tdx2dzh_notice, which exists when Qt Network was found):
//
//     auto* web = new notice::NoticePanel(this);           // object name "WebBrowser1"
//     place(web, 240, 6840, 7695, 1815);                    // the design place; the layout
//     u.WebBrowser1 = web;                                  //   sizes it like any widget
//     web->setServerAddress(makerSettings.noticeServer);    // chrome::MakerSettings, may be empty
//     ...
//     // when the window has loaded (where 延时读取 is armed):
//     web->startLoadTimer();                                // 加载内容: one shot, 100 ms
//
// The fetch runs in the background: nothing blocks and the window keeps handling the user while
// the request is out (at most 5000 ms). An empty or non-web address makes no request, and the
// panel shows the window's own text (setLocalText) instead of a blank box. A second startLoadTimer() or loadNotice() does nothing: one fetch per start.
// noticeFetchEnded reports how it ended (the window need not listen).
//
// What the view allows: no script ever runs (QTextBrowser has no script engine), nothing loads from
// outside the notice itself (images and style sheets from files or the net are refused; data:
// images show), no link navigates inside the panel, and a clicked http/https link opens in the
// user's default browser (a relative one on the notice's server). F5 does nothing, the body font is
// 14px whatever the window's font, there is no context menu, and text cannot be selected.
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <functional>

#include "notice/NoticeText.h"

class QNetworkAccessManager;

namespace notice {

class NoticePanel : public QTextBrowser {
    Q_OBJECT
public:
    // How the one fetch ended: a notice shown, the fallback text shown (no notice in the answer,
    // or no answer in time), or a failure before any answer (the panel is left as it was).
    enum class Outcome { Notice, Fallback, Failed };
    Q_ENUM(Outcome)

    // Opens a link outside the panel; the default hands it to QDesktopServices::openUrl.
    using LinkOpener = std::function<bool(const QUrl&)>;
    // The date and time text sent with the request; the default is the local time now.
    using DateTimeTextSource = std::function<QString()>;

    explicit NoticePanel(QWidget* parent = nullptr);
    ~NoticePanel() override;

    void setServerAddress(const QString& address) { m_serverAddress = address; }
    [[nodiscard]] QString serverAddress() const { return m_serverAddress; }

    // Arms the one-shot timer 加载内容 (100 ms); its tick is loadNotice().
    void startLoadTimer();
    [[nodiscard]] QTimer* loadTimer() const { return m_loadTimer; }
    // The tick of 加载内容: starts the one fetch and returns at once.
    void loadNotice();

    // The window's own text (plain), shown whenever no notice of the maker is: with no notice
    // server, before the answer, and when the fetch failed. A notice, once shown, stays.
    void setLocalText(const QString& text);
    [[nodiscard]] QString localText() const { return m_localText; }
    // A notice (or the fallback text of the server's answer) is on the panel.
    [[nodiscard]] bool showsNotice() const { return m_noticeShown; }

    [[nodiscard]] bool isFetching() const { return m_reply != nullptr; }
    // The address of the fetch (empty when none was made).
    [[nodiscard]] QUrl noticeAddress() const { return m_noticeAddress; }

    [[nodiscard]] int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setLinkOpener(LinkOpener opener);
    void setDateTimeTextSource(DateTimeTextSource source);

signals:
    void noticeFetchEnded(notice::NoticePanel::Outcome outcome);

public slots:
    // Reloading would drop the notice: the panel never reloads (F5 included).
    void reload() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Resources named by the notice's HTML: only data: URLs; never a local file or the net.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void openLink(const QUrl& link);
    void onReplyData();
    void onReplyFinished();
    void onDeadline();
    void endFetch(Outcome outcome, const QString& html);

    QString m_serverAddress;
    QTimer* m_loadTimer = nullptr;
    QTimer m_deadline;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QUrl m_noticeAddress;
    bool m_loadStarted = false;
    bool m_noticeShown = false;
    QString m_localText;
    int m_timeoutMs = kNoticeTimeoutMs;
    LinkOpener m_linkOpener;
    DateTimeTextSource m_dateTimeText;
};

}  // namespace notice
