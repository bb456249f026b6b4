// The notice body from the maker's server (GBK, a notice when it ends in "OK"), the server
// address it is asked at, and the links that may leave the panel.
#include <string>

#include "codec/gbk.h"
#include "fuzz_check.h"
#include "notice/NoticeText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(notice::kNoticeMaxBytes)) return 0;  // dropped unread
    fuzz::Input in(data, size);
    const std::string address(in.text());
    const std::string body(in.rest());

    const auto fragment =
        notice::noticeFragment(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
    const std::string utf8 = codec::gbkToUtf8(body);
    const QString decoded = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    FUZZ_CHECK(fragment.has_value() == decoded.endsWith(u"OK"));
    if (fragment) FUZZ_CHECK(*fragment + QStringLiteral("OK") == decoded);

    const QString server =
        QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
    const QUrl url = notice::noticeUrl(server, QStringLiteral("2026/12/22 14:44:14"));
    if (url.isValid()) {
        FUZZ_CHECK(url.scheme() == u"http" || url.scheme() == u"https");
        FUZZ_CHECK(url.path().endsWith(u"/chenling.txt") &&
                   url.query(QUrl::FullyEncoded).startsWith(u"t="));
        FUZZ_CHECK(notice::isOpenableLink(url));
    }
    const QUrl link(server);
    if (notice::isOpenableLink(link))
        FUZZ_CHECK(link.scheme() == u"http" || link.scheme() == u"https");
    return 0;
}
