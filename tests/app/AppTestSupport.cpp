/*
 * Sets up and drives the application's main window for tests. Generated sample folders and
 * prepared settings go into the form's options before the form is built, and the helpers then run
 * the event loop until its first read is done. After that, tests act through real mouse clicks on
 * the views and check the outcome from log lines, list items or raw file bytes. Settings, message
 * boxes and yes/no questions are replaced by objects that record what the form did, and the test
 * reads those while the form is alive.
 */
#include "AppTestSupport.h"

#include "settings/settings.h"

#include <QAbstractItemView>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codec/gbk.h"

namespace apptest {
namespace fs = std::filesystem;

namespace {
// Going through char8_t makes the path constructor take the bytes as UTF-8; a plain std::string
// would be read in the system's narrow encoding, which on Windows can spoil Chinese names.
fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
fs::path pathOf(const QString& s) { return pathOf(s.toStdString()); }

// Builds one record in the layout parseDefinitions reads: the number in two bytes, low byte first,
// the kind at byte 4 and the GBK name from byte 8. Number 300 (0x012C) gives the bytes 2C 01. The
// zero fill ends a shorter name.
std::string definition(unsigned number, unsigned char kind, const std::string& name) {
    std::string rec(60, '\0');
    rec[0] = static_cast<char>(number & 0xFF);
    rec[1] = static_cast<char>(number >> 8);
    rec[4] = static_cast<char>(kind);
    const std::string gbk = codec::utf8ToGbk(name);
    // 8 + 52 is the whole record of 60 bytes, so a longer name is cut here rather than written
    // past the end.
    std::memcpy(rec.data() + 8, gbk.data(), std::min<std::size_t>(gbk.size(), 52));
    return rec;
}
}  // namespace

// A key that was not set reads as empty text, the same as one set to empty.
std::string MemorySettings::readValue(std::string_view key) {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

bool MemorySettings::writeValue(std::string_view key, std::string_view value) {
    values[std::string(key)] = std::string(value);
    // Keeps repeated writes of a key in order, where the map holds just the last; values a test
    // puts straight into the map do not show up here.
    writes.emplace_back(key, value);
    return true;
}

// The returned function holds this recorder's address, so the recorder must stay where it is for
// as long as the function can be called.
app::MessageBoxFn MessageRecorder::fn() {
    return [this](QWidget*, const QString& caption, const QString& text) {
        captions.push_back(caption);
        texts.push_back(text);
    };
}

std::string Installation::dzhSequenceFile(const std::string& code) const {
    return (pathOf(dzh) / "USERDATA" / "SelfData" / pathOf(std::string(sample::kDzhSequenceName)) /
            (code + ".Dat")).string();
}

std::string Installation::dzhStringFile() const {
    return (pathOf(dzh) / "USERDATA" / "SelfData" / pathOf(std::string(sample::kDzhStringName) + ".str")).string();
}

std::unique_ptr<Installation> makeInstallation(Layout layout, int stocks, int records) {
    auto inst = std::make_unique<Installation>();
    inst->tdx = inst->root.filePath(QStringLiteral("tdx"));
    inst->dzh = inst->root.filePath(QStringLiteral("dzh"));
    sample::Options o;
    o.tdxFolder = inst->tdx.toStdString();
    o.dzhFolder = inst->dzh.toStdString();
    o.stocks = stocks;
    o.records = records;
    // Capped by the record count: 250 records give 200, 50 records give 50.
    o.existing = std::min(200, records);
    if (auto r = sample::generate(o); !r)
        qFatal("sample: %s", r.error().c_str());
    if (layout == Layout::SequenceFirst) {
        // The last definition of the file is listed first.
        std::ofstream(pathOf(inst->tdx) / "T0002" / "signals" / "datacfg.dat", std::ios::binary | std::ios::trunc)
            << definition(sample::kStringNumber, 0, "题材") << definition(sample::kSequenceNumber, 1, "日线指标");
        // fs::remove merely returns false when there is nothing to remove, so neither entry has to
        // exist.
        fs::remove(pathOf(inst->dzhStringFile()));
        fs::remove(pathOf(inst->dzh) / "USERDATA" / "SelfData" / pathOf(std::string("空数据")));
    }
    return inst;
}

std::string StandInGatherer::hostFolder(const locator::RunningProgramItem& item) const {
    const auto it = hostFolders.find(item.folder);
    return it == hostFolders.end() ? std::string() : it->second;
}

std::unique_ptr<FormUnderTest> startForm(const QString& tdx, const QString& dzh, bool waitFirstRead,
                                         int refreshIntervalMs, io::FileSystem* fileSystem,
                                         const chrome::MakerSettings& maker) {
    auto t = std::make_unique<FormUnderTest>();
    auto settings = std::make_unique<MemorySettings>();
    // A null string leaves the key out of the map altogether, while an empty one that is not null
    // is stored.
    if (!tdx.isNull())
        settings->values[std::string(app::kTdxFolderKey)] = tdx.toStdString();
    if (!dzh.isNull())
        settings->values[std::string(app::kDzhFolderKey)] = dzh.toStdString();
    // The runs' own log lines; sequenceRunByClickingStart turns the backups on.
    settings->values[std::string(settings::kBackupCountKey)] = "0";
    // The plain pointer has to be taken before the move below hands the settings to the form.
    t->settings = settings.get();
    app::Form1Options o;
    o.appFolder = QDir::tempPath();
    o.settings = std::move(settings);
    o.messageBox = t->messages.fn();
    // Captures the heap object, whose address stays the same when the unique_ptr is returned. The
    // answer is looked up at each question, so a test can change answerYes after the start.
    o.question = [raw = t.get()](QWidget*, const QString&, const QString& text) {
        raw->questions.push_back(text);
        return raw->answerYes;
    };
    o.openFolder = [raw = t.get()](const QString& folder) { raw->openedFolders.push_back(folder); };
    o.refreshIntervalMs = refreshIntervalMs;
    o.fileSystem = fileSystem;
    o.maker = maker;   // never a maker file that happens to lie in the temporary folder
    auto gatherer = std::make_unique<StandInGatherer>();
    t->gatherer = gatherer.get();
    o.gatherer = std::move(gatherer);
    t->form = std::make_unique<app::Form1>(std::move(o));
    t->form->show();
    if (waitFirstRead && !waitForFirstRead(*t->form))
        qWarning("the first read did not finish");
    return t;
}

WindowOnFile::WindowOnFile(std::unique_ptr<Installation> installation, int refreshIntervalMs)
    : inst(std::move(installation)) {
    // The folders are written to the file before the form is built, so they are already there for
    // its first read.
    const std::string ini = settings::settingsFilePath(appDir.path().toStdString());
    io::FileSystem& fs = io::systemFileSystem();
    (void)settings::writeIniValue(fs, ini, settings::kAppTitle, settings::kTdxFolderKey, inst->tdx.toStdString());
    (void)settings::writeIniValue(fs, ini, settings::kAppTitle, settings::kDzhFolderKey, inst->dzh.toStdString());
    app::Form1Options o;
    o.appFolder = app::withTrailingSeparator(appDir.path());
    o.settings = app::makeIniSettings(o.appFolder);
    // The form is the last member declared and so the first destroyed; the recorder and both
    // folders outlive it.
    o.messageBox = messages.fn();
    o.maker = chrome::MakerSettings{};
    o.gatherer = std::make_unique<StandInGatherer>();
    o.refreshIntervalMs = refreshIntervalMs;
    form = std::make_unique<app::Form1>(std::move(o));
    form->show();
    if (!waitForFirstRead(*form)) qWarning("the first read did not finish");
}

bool waitForFirstRead(app::Form1& form) {
    // Handles events while waiting and returns as soon as the read is done, or false after 10
    // seconds.
    return QTest::qWaitFor([&] { return form.firstReadDone(); }, 10000);
}

// "14:03:22 Done" and "2:03:22 PM Done" both become " Done"; a line without a leading time comes
// back unchanged.
QString messageOf(const QString& line) {
    static const QRegularExpression time(QStringLiteral(R"(^\d{1,2}:\d{2}:\d{2}(\s?[AaPp][Mm])?)"));
    const auto m = time.match(line);
    return m.hasMatch() ? line.mid(m.capturedLength()) : line;
}

QStringList messages(const app::Form1& form) {
    QStringList out;
    for (const QString& l : form.logLines())
        out.push_back(messageOf(l));
    return out;
}

// Compares the whole message, so the text passed in needs the leading blank that messageOf leaves.
int countMessages(const app::Form1& form, const QString& message) {
    return static_cast<int>(messages(form).count(message));
}

int countStartingWith(const app::Form1& form, const QString& prefix) {
    int n = 0;
    for (const QString& m : messages(form))
        n += m.startsWith(prefix) ? 1 : 0;
    return n;
}

void clickRow(QListView* list, int row) {
    const QModelIndex index = list->model()->index(row, 0);
    // A row outside the visible part has its rectangle outside the viewport, and the click would
    // miss it.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

void chooseItem(QComboBox* combo, int row) {
    // The popup must be open first, as the click goes to a row of its view.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

int findItem(const QComboBox* combo, const QString& text) { return combo->findText(text, Qt::MatchExactly); }

QStringList items(const app::Form1& form, const QListView* list) {
    QStringList out;
    for (int i = 0; i < form.listCount(list); ++i)
        out.push_back(form.listItem(list, i));
    return out;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives empty text,
// just like an empty file.
std::string readBytes(const std::string& path) {
    std::ifstream f(pathOf(path), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace apptest
