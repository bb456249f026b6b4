// The maker settings file (tdx2dzh_maker.ini, UTF-8 key=value lines): every value that is taken
// is of its kind, so nothing but a web address is ever opened and no other text is shown.
#include <QUrl>

#include "chrome/MakerSettings.h"
#include "fuzz_check.h"

namespace {
bool web(const QString& s) {
    const QUrl url(s, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}
bool only(const QString& s, bool (*ok)(QChar)) {
    for (QChar c : s)
        if (!ok(c)) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(chrome::kMakerSettingsMaxBytes)) return 0;  // never parsed
    const chrome::MakerSettings s = chrome::parseMakerSettings(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    FUZZ_CHECK(s.forumUrl.isEmpty() || web(s.forumUrl));
    FUZZ_CHECK(s.noticeServer.isEmpty() || web(s.noticeServer));
    FUZZ_CHECK(s.contactNumber.size() <= 15 &&
               only(s.contactNumber, [](QChar c) { return c >= u'0' && c <= u'9'; }));
    FUZZ_CHECK(s.messengerToken.size() <= 256 && only(s.messengerToken, [](QChar c) {
                   return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
               }));
    for (const QString* v :
         {&s.forumUrl, &s.contactNumber, &s.messengerLink, &s.messengerToken, &s.noticeServer})
        FUZZ_CHECK(!v->contains(u'\n') && v->trimmed() == *v);
    (void)chrome::forumLineText(s);
    (void)chrome::contactLineText(s);
    return 0;
}
