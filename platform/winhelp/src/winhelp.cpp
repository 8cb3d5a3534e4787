/*
 * One help window per process shows a Qt Help file through a private collection in a temporary
 * directory. WinHelp resolves the file name and then loads and shows the contents, runs a JumpID
 * macro that loads the file when needed and shows a keyword topic, or deletes the window. The
 * contents tree fills when the model signals that it is built. Until a topic is shown, that signal
 * also shows the first entry.
 */
#include "winhelp/winhelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QHelpLink>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <memory>

namespace winhelp {
namespace {

// Pages, pictures and style sheets come out of the help file.
class TopicBrowser : public QTextBrowser {
public:
    explicit TopicBrowser(QWidget* parent) : QTextBrowser(parent) {}

    QHelpEngineCore* engine = nullptr;

    // Only qthelp URLs are read from the registered help file, and only while an engine is set.
    // Other URLs go to QTextBrowser's own loading.
    QVariant loadResource(int type, const QUrl& url) override {
        if (engine && url.scheme() == QLatin1String("qthelp"))
            return engine->fileData(url);
        return QTextBrowser::loadResource(type, url);
    }
};

class HelpWindow : public QWidget {
public:
    // Qt::Window makes this a top-level window even when it has an owner. The splitter sizes of
    // 290 and 570 divide its 860-pixel width.
    explicit HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
        setObjectName(QStringLiteral("WinHelp"));
        resize(860, 560);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* splitter = new QSplitter(this);
        contents_ = new QTreeView(splitter);
        contents_->setObjectName(QStringLiteral("contents"));
        contents_->setHeaderHidden(true);
        topic_ = new TopicBrowser(splitter);
        topic_->setObjectName(QStringLiteral("topic"));
        topic_->setOpenLinks(true);
        splitter->addWidget(contents_);
        splitter->addWidget(topic_);
        splitter->setSizes({290, 570});
        layout->addWidget(splitter);
        connect(contents_, &QTreeView::activated, this, &HelpWindow::showItem);
        connect(contents_, &QTreeView::clicked, this, &HelpWindow::showItem);
    }

    ~HelpWindow() override { unload(); }

    const QString& file() const { return file_; }

    // Makes file the window's help file; false when it is not one.
    bool load(const QString& file) {
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable())
            return false;
        // A file that Qt Help cannot read a namespace from is refused, and the file already loaded
        // stays.
        if (QHelpEngineCore::namespaceName(file).isEmpty())
            return false;
        // From here on the old file is gone, so any later failure leaves the window without a
        // file.
        unload();
        auto engine = std::make_unique<QHelpEngine>(store_.filePath(QStringLiteral("help.qhc")));
        // The collection is ours alone, made for this file.
        engine->setReadOnly(false);
        engine->setUsesFilterEngine(true);
        if (!engine->setupData() || !engine->registerDocumentation(file))
            return false;
        engine_ = std::move(engine);
        file_ = file;
        topic_->engine = engine_.get();
        topic_->clear();
        topicShown_ = false;
        setWindowTitle(info.fileName());
        QHelpContentModel* model = engine_->contentModel();
        contents_->setModel(model);
        // The model belongs to the engine, so this connection ends with the engine on the next
        // unload.
        connect(model, &QHelpContentModel::contentsCreated, this, [this] {
            contents_->expandToDepth(0);
            // The help file's own title: its first entry.
            if (const QHelpContentItem* top =
                    engine_->contentModel()->contentItemAt(engine_->contentModel()->index(0, 0)))
                setWindowTitle(top->title());
            // The first page, unless a topic was asked for meanwhile.
            if (!topicShown_)
                showItem(engine_->contentModel()->index(0, 0));
        });
        // Builds the contents asynchronously; the tree fills when contentsCreated fires.
        model->createContents(QString());
        return true;
    }

    bool showTopic(const QString& id) {
        if (!engine_)
            return false;
        const QList<QHelpLink> links = engine_->documentsForIdentifier(id);
        if (links.isEmpty())
            return false;
        showUrl(links.front().url);
        return true;
    }

private:
    void showItem(const QModelIndex& index) {
        if (!engine_)
            return;
        if (const QHelpContentItem* item = engine_->contentModel()->contentItemAt(index))
            showUrl(item->url());
    }

    void showUrl(const QUrl& url) {
        // Marks that a page was chosen, so a contentsCreated signal arriving later does not
        // replace it with the first page.
        topicShown_ = true;
        topic_->setSource(url);
    }

    void unload() {
        contents_->setModel(nullptr);
        topic_->engine = nullptr;
        engine_.reset();
        // The registration lives in the collection; a new one starts empty.
        QFile::remove(store_.filePath(QStringLiteral("help.qhc")));
        file_.clear();
    }

    QTemporaryDir store_;
    std::unique_ptr<QHelpEngine> engine_;
    QString file_;
    bool topicShown_ = false;
    QTreeView* contents_ = nullptr;
    TopicBrowser* topic_ = nullptr;
};

// Becomes null by itself when the window is deleted, whether by HELP_QUIT or by its owner.
QPointer<HelpWindow> window;

// Centred on the owner's screen, within it.
void placeOnScreen(QWidget& help) {
    const QScreen* screen = help.parentWidget() ? help.parentWidget()->screen() : help.screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The window is at most nine tenths of the available area. On 1280 by 800 the limit is 1152 by
    // 720, so 860 by 560 stays as it is.
    help.resize(help.size().boundedTo(area.size() * 9 / 10));
    help.move(area.center() - help.rect().center());
}

QString resolved(const AnsiString& helpFile) {
    const QString name = ansi::toQString(helpFile);
    // A name with a slash, or an absolute path, stays as given. A bare name such as help.qch
    // becomes help.qch in the program's directory.
    if (name.isEmpty() || QFileInfo(name).isAbsolute() || name.contains(QLatin1Char('/')))
        return name;
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

HelpWindow* windowFor(QWidget* owner) {
    QWidget* ownerWindow = owner ? owner->window() : nullptr;
    // The parent is fixed when the window is made, so a different owner window gets a new help
    // window.
    if (window && window->parentWidget() != ownerWindow)
        delete window.data();
    if (!window)
        window = new HelpWindow(ownerWindow);
    return window;
}

// JumpID("file", "id") or its short form JI; the arguments in double quotes.
bool runMacro(QWidget* owner, const QString& file, const QString& macro) {
    static const QRegularExpression jump(
        QString::fromLatin1(R"re(^\s*(?:JumpID|JI)\s*\(\s*"([^"]*)"\s*,\s*"([^"]*)"\s*\)\s*$)re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = jump.match(macro);
    if (!match.hasMatch())
        return false;
    // An empty file argument uses helpFile, which WinHelp has already resolved.
    const QString target =
        match.captured(1).isEmpty() ? file : resolved(ansi::fromQString(match.captured(1)));
    HelpWindow* help = windowFor(owner);
    // The file is loaded only when it differs, so the window keeps its contents for topics in the
    // same file.
    if (help->file() != target && !help->load(target))
        return false;
    if (!help->showTopic(match.captured(2)))
        return false;
    // Only a hidden window is placed, so a window the user moved stays where it is.
    if (!help->isVisible())
        placeOnScreen(*help);
    help->show();
    help->raise();
    return true;
}

} // namespace

bool WinHelp(QWidget* owner, const AnsiString& helpFile, unsigned command, const AnsiString& data) {
    const QString file = resolved(helpFile);
    switch (command) {
    case HELP_CONTENTS: {
        HelpWindow* help = windowFor(owner);
        // Loads again even when the same file is open, which brings back its first page.
        if (!help->load(file))
            return false;
        if (!help->isVisible())
            placeOnScreen(*help);
        help->show();
        help->raise();
        return true;
    }
    case HELP_COMMAND:
        return runMacro(owner, file, ansi::toQString(data));
    case HELP_QUIT:
        delete window.data();
        return true;
    default:
        return false;
    }
}

} // namespace winhelp
