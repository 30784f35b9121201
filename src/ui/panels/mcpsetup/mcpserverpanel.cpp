/*
 * Builds the page once at start-up and fills its client cards later, from two background jobs. The
 * first show starts discovery, which reads the clients' files on the pool; showDiscovered then
 * turns the result into cards and rows on the GUI thread. Each later show asks for a check that
 * reads the same files again, and showChecked lays its states over the rows by position, so the
 * order of the row list must stay as it was built. A shared write counter lets showChecked drop a
 * check that overlapped one of the page's own writes. Clicks report through setStatus.
 */
#include "ui/panels/mcpsetup/mcpserverpanel.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "mcp/mcpsetup.h"
#include "ui/panels/mcpsetup/mcpsetuptexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/accessiblenames.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/pathlabel.h"
#include "ui/widgets/pathtext.h"
#include "ui/widgets/scrollfocus.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

using namespace mcpsetuppage;

namespace {

// Theme colours are plain C strings; this gives the QString that the arg() calls in the sheets
// take.
QString c(const char *colour)
{
    return QLatin1String(colour);
}

// The leading dot in ".QFrame" matches QFrame itself and not its subclasses. QLabel derives from
// QFrame, so with a plain "QFrame" selector each label inside the card would get the card's border
// and background too.
QString cardSheet(const char *background)
{
    return QStringLiteral(".QFrame { background: %1; border: 1px solid %2; border-radius: 8px; }.QFrame QLabel { "
                          "background: transparent; border: none; }")
        .arg(c(background), c(theme::borderLight()));
}

// The text format stays at Qt's automatic detection, so text that looks like HTML is drawn as
// markup. That suits the page's own texts; foreign text goes through plainLabel.
QLabel *styledLabel(const QString &text, const QString &sheet, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(sheet);
    return label;
}

// A label for text this program did not write (paths from the user's files, installer texts).
QLabel *plainLabel(const QString &text, const QString &sheet, QWidget *parent)
{
    // The text passes through shownText before the label sees it, and the format is then fixed to
    // plain, so a folder or client name holding tags is shown as written.
    auto *label = styledLabel(shownText(text), sheet, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A path the user may select: wrapped within a long folder name rather than cut at the edge,
// with the system's separators.
PathLabel *pathLabel(const QString &path, const QString &sheet, QWidget *parent, const char *objectName)
{
    // Only the displayed text is converted. Reading, writing and copying use the path held by the
    // row or given by mcpsetup, never the text of this label.
    auto *label = new PathLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setStyleSheet(sheet);
    label->setWholeText(shownText(pathtext::shownPath(path)));
    // Selecting by mouse gives a QLabel click focus and no tab stop, so the Tab key passes the
    // paths and goes from button to button.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel *makeTag(QWidget *parent, const QString &text, const char *colour)
{
    // The one colour fills both %1 places, so text and outline match. The format is plain because
    // the tag text is passed in ready-made.
    auto *tag = new QLabel(text, parent);
    tag->setTextFormat(Qt::PlainText);
    tag->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; border: 1px solid %1; border-radius: 3px; padding: "
                                      "0px 5px; background: transparent;")
                           .arg(c(colour)));
    return tag;
}

QPushButton *pageButton(const QString &text, const QString &sheet, QWidget *parent, const char *objectName)
{
    QPushButton *button = pageframe::pointingButton(text, parent, objectName);
    button->setStyleSheet(sheet);
    return button;
}

// The first show's work, on a pool thread: every client's configuration files (the home
// folder is listed for numbered instances) and what each file holds.
QList<McpServerPanel::DiscoveredClient> discoverAll()
{
    QList<McpServerPanel::DiscoveredClient> found;
    const QList<mcpsetup::McpClient> clients = mcpsetup::knownClients();
    for (const mcpsetup::McpClient &client : clients) {
        McpServerPanel::DiscoveredClient entry;
        entry.client = client;
        // targets and states run in parallel: the loop below appends one state per target in the
        // same order, so states[i] belongs to targets[i]. makeClientCard pairs them by that index.
        entry.targets = mcpsetup::discoverTargets(client);
        for (const mcpsetup::McpTarget &target : std::as_const(entry.targets))
            entry.states.append(mcpsetup::checkIntegration(target.configPath, client.format));
        found.append(entry);
    }
    return found;
}

// The part of a row that the pool may use. It leaves out the row's widget pointers, since widgets
// belong to the GUI thread.
struct CheckItem {
    QString path;
    mcpsetup::ClientFormat format;
};

// Runs on the pool over copied items and returns one state per item, in the order of the items.
// showChecked relies on that order, as the result carries no paths.
McpServerPanel::CheckedStates checkAll(const QList<CheckItem> &items, const std::atomic<int> &writes)
{
    McpServerPanel::CheckedStates checked;
    // The counter must be read before the first file. Say it is 3 here and the page writes a file
    // halfway through: the counter becomes 4, the result still says 3, and showChecked sees the
    // difference. Read after the loop, it would say 4 and the old states would pass as current.
    checked.generation = writes.load();
    for (const CheckItem &item : items)
        checked.states.append(mcpsetup::checkIntegration(item.path, item.format));
    return checked;
}

// The result is markup for a rich text label. Characters other than hyphens and blanks go through
// unescaped, so the command must not contain "<" or "&". In "kelvo-ranth.exe --mcp-http" the four
// hyphens each get a joiner on both sides and the one blank becomes "&nbsp;".
QString unbrokenCommand(const QString &command)
{
    // Rich text keeps no "white-space: nowrap" on a span: a word joiner beside each hyphen and a
    // no-break space for the blank keep the line breaker out of the command.
    QString joined;
    for (const QChar ch : command) {
        if (ch == QLatin1Char('-'))
            joined += QStringLiteral("\u2060-\u2060");
        else if (ch == QLatin1Char(' '))
            joined += QStringLiteral("&nbsp;");
        else
            joined += ch;
    }
    return joined;
}

} // namespace

// Both jobs hand their results to the page's own methods. The check begins with work that finds
// nothing, because the rows it should read do not exist yet; showDiscovered replaces that work
// once they do.
McpServerPanel::McpServerPanel(QWidget *parent)
    : QWidget(parent), discovery{this, &discoverAll,
                                 [this](const QList<DiscoveredClient> &found) { showDiscovered(found); }},
      check{this, [] { return CheckedStates{}; }, [this](const CheckedStates &checked) { showChecked(checked); }}
{
    setObjectName(QStringLiteral("mcp-page"));
    // Together with the zero minimumSizeHint this lets the surrounding window shrink the page
    // below what its contents would ask for.
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

// The jobs work on copies and report through the watchers, which go with the page; a
// self-test still running ends its sidecar by itself within its time-out.
McpServerPanel::~McpServerPanel() = default;

void McpServerPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every page is built at start-up: the home folder and the clients' files are read on
    // the first show, and again on every later one, since the user may have edited them.
    if (!shownOnce) {
        // Set before the job has returned anything, so a second show during discovery falls
        // through to the branches below and does not ask for discovery again.
        shownOnce = true;
        discovery.ensureRequested();
    } else if (cardsBuilt) {
        // The rows exist, so their files are read again and the cards stay. Files that appear
        // after discovery get no row, since the check covers the paths found then.
        check.request();
    } else {
        // Discovery is still out and the check has no paths to read. showDiscovered finds this
        // flag when the cards are ready and asks for the check itself.
        checkPending = true;
    }
}

// ---- layout ---------------------------------------------------------------------------------

void McpServerPanel::setupUi()
{
    // The three button sheets must be filled before makeEndpointCard and the buttons below use
    // them. They are members because makeClientCard and makeTargetRow need them again when
    // discovery ends. arg() fills by number and not by place in the text: textOnFill is the fifth
    // argument, so it lands in %5 although that mark comes second.
    primaryStyle = QStringLiteral("QPushButton { background: %1; color: %5; border: none; padding: 5px 14px; "
                                  "border-radius: 8px; font-size: 12px; }QPushButton:hover { background: %2; "
                                  "}QPushButton:disabled { background: %3; color: %4; }")
                       .arg(c(theme::accent()), c(theme::primary()), c(theme::bgHover()), c(theme::textDisabled()),
                            c(theme::textOnFill()));
    secondaryStyle =
        QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 5px 12px; font-size: 12px; }QPushButton:hover { border-color: %3; color: %3; "
                       "}QPushButton:disabled { color: %4; border-color: %5; }")
            .arg(c(theme::textPrimary()), c(theme::slate300()), c(theme::accent()), c(theme::textDisabled()),
                 c(theme::borderLight()));
    // danger() is passed twice, as %1 for the resting text and as %3 for the hover fill. Under the
    // pointer the text therefore changes to %6, or it would vanish into its own background.
    dangerStyle =
        QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 5px 12px; font-size: 12px; }QPushButton:hover { background: %3; color: %6; "
                       "border-color: %3; }QPushButton:disabled { color: %4; border-color: %5; }")
            .arg(c(theme::danger()), c(theme::dangerBorder()), c(theme::danger()), c(theme::textDisabled()),
                 c(theme::borderLight()), c(theme::textOnFill()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 18);
    layout->setSpacing(12);
    // Stops the layout from forcing its contents' minimum size on the page, which would undo the
    // zero minimum set in the constructor.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    layout->addWidget(new PanelHeader(tr("MCP 接入"),
                                      tr("一键把 KelvoRanth 接入 Claude Code / Desktop / Codex / Cursor / Cline / Zed "
                                         "/ OpenCode · 让 AI 直接调用诊断能力"),
                                      this));
    layout->addWidget(makeEndpointCard());

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(2, 2, 2, 0);
    actions->setSpacing(8);
    actions->addWidget(styledLabel(
        tr("一键接入 AI 客户端"),
        QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(c(theme::textPrimary())), this));
    actions->addWidget(styledLabel(tr("stdio 传输无需令牌, 点一下即接入; 写入前自动备份 (.bak), 只动本程序 entry"),
                                   QStringLiteral("color: %1; font-size: 12px;").arg(c(theme::textSecondary())), this));
    actions->addStretch(1);
    installAllButton = pageButton(tr("接入全部"), primaryStyle, this, "mcp-install-all");
    installAllButton->setToolTip(tr("对所有未接入 / 指向旧程序的目标一次性接入"));
    removeAllButton = pageButton(tr("全部取消"), dangerStyle, this, "mcp-remove-all");
    markDestructive(removeAllButton);
    removeAllButton->setToolTip(tr("从所有已接入目标移除本程序 entry"));
    // Until the first look at the files there are no rows to act on.
    installAllButton->setEnabled(false);
    removeAllButton->setEnabled(false);
    connect(installAllButton, &QPushButton::clicked, this, &McpServerPanel::onInstallAll);
    connect(removeAllButton, &QPushButton::clicked, this, &McpServerPanel::onRemoveAll);
    actions->addWidget(installAllButton);
    actions->addWidget(removeAllButton);
    layout->addLayout(actions);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mcp-clients"));
    scroll->setWidgetResizable(true);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar, anything wider than the viewport could not be reached. The rows rely
    // on their path labels wrapping to stay within it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumSize(0, 0);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; border: none; }QScrollArea > QWidget > QWidget { background: "
        "transparent; }QScrollBar:vertical { background: transparent; width: 6px; margin: 0; "
        "}QScrollBar::handle:vertical { background: rgba(148,163,184,0.5); border-radius: 3px; min-height: 24px; "
        "}QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical { height: 0; width: 0; background: "
        "transparent; }QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical { background: transparent; }"));
    // The client cards' buttons are the stops; the list scrolls to them.
    keepFocusedChildInView(scroll);
    auto *container = new QWidget(scroll);
    container->setObjectName(QStringLiteral("mcp-cards"));
    container->setMinimumSize(0, 0);
    container->setStyleSheet(QStringLiteral("background: transparent;"));
    cardsLayout = new QVBoxLayout(container);
    // The 6 on the right keeps the cards clear of the scroll bar, which the sheet above makes 6px
    // wide.
    cardsLayout->setContentsMargins(0, 0, 6, 0);
    cardsLayout->setSpacing(10);
    // Stands in for the cards until showDiscovered deletes it and clears the pointer.
    discoveringLabel = styledLabel(
        tr("检测中…"), QStringLiteral("font-size: 12px; color: %1;").arg(c(theme::textSecondary())), container);
    discoveringLabel->setObjectName(QStringLiteral("mcp-discovering"));
    cardsLayout->addWidget(discoveringLabel);
    // The stretch stays last, because showDiscovered inserts the cards from index 0. It takes up
    // the spare height, so a few cards sit at the top instead of spreading out.
    cardsLayout->addStretch(1);
    scroll->setWidget(container);
    // The list has the only stretch factor in the page's column, so extra height goes to it and
    // the cards above and below keep their natural size.
    layout->addWidget(scroll, 1);

    layout->addWidget(makeToolsCard());

    QLabel *status = statusLine.create(this, "mcp-status", QString(), 12);
    status->setWordWrap(true);
    // Hidden while there is no message, so the empty line takes no room; setStatus shows it with
    // the first text.
    status->hide();
    layout->addWidget(status);

    applyToolTipFix(this);
}

QFrame *McpServerPanel::makeEndpointCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("mcp-endpoint"));
    card->setStyleSheet(cardSheet(theme::bgSurface()));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto *first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(8);
    first->addWidget(styledLabel(
        tr("端点状态 · 仅本地 127.0.0.1"),
        QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(c(theme::textPrimary())), card));
    first->addStretch(1);
    // Kept as a member because onProbe disables it while a self-test runs and onProbeFinished
    // enables it again.
    probeButton = pageButton(tr("自检链路"), secondaryStyle, card, "mcp-probe");
    probeButton->setToolTip(tr("spawn 一次 MCP sidecar (kelvoranth-mcp) 子进程跑 initialize + tools/list 握手"));
    connect(probeButton, &QPushButton::clicked, this, &McpServerPanel::onProbe);
    first->addWidget(probeButton);
    layout->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(8);
    second->addWidget(styledLabel(
        tr("stdio 程序"),
        QStringLiteral("color: %1; font-size: 12px; font-weight: 400;").arg(c(theme::textSecondary())), card));
    // The program's own folder can be anything the user installed it to.
    auto *path = pathLabel(mcpsetup::sidecarExePath(),
                           QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px; padding: 5px "
                                          "9px; font-family: 'Consolas','Cascadia Code',monospace; font-size: "
                                          "12px; color: %3;")
                               .arg(c(theme::bgWindow()), c(theme::borderLight()), c(theme::textSecondary())),
                           card, "mcp-sidecar-path");
    second->addWidget(path, 1);
    auto *copyPath = pageButton(tr("复制路径"), secondaryStyle, card, "mcp-copy-path");
    // The path is asked for again at the click, for the clipboard and for the message, so neither
    // depends on the label's display form.
    connect(copyPath, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(mcpsetup::sidecarExePath());
        const StatusMessage message = pathCopiedMessage(mcpsetup::sidecarExePath());
        setStatus(message.text, message.colour);
    });
    second->addWidget(copyPath);
    const BuildBadge badge = buildBadge(mcpsetup::isDevBuild());
    auto *badgeLabel = styledLabel(badge.text,
                                   QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 2px 10px; "
                                                  "font-weight: 400; font-size: 12px; color: %1;")
                                       .arg(c(badge.colour)),
                                   card);
    badgeLabel->setObjectName(QStringLiteral("mcp-build-badge"));
    badgeLabel->setToolTip(badge.toolTip);
    second->addWidget(badgeLabel);
    layout->addLayout(second);

    // The command goes in after translation, which keeps its joiners and "&nbsp;" out of the text
    // that translators see.
    auto *note = styledLabel(
        tr("本地客户端 (Claude Code / Cursor / Codex 等) 通过 stdio 直接拉起本程序, 无需令牌。Streamable HTTP "
           "端点为可选: 运行 "
           "<span style='font-family:Consolas,monospace;'>%1</span> 启用, 仅绑 127.0.0.1, "
           "供浏览器扩展 / 远程连接器。")
            .arg(unbrokenCommand(QStringLiteral("kelvo-ranth.exe --mcp-http"))),
        QStringLiteral("color: %1; font-size: 12px;").arg(c(theme::textSecondary())), card);
    // The command is typed as it reads: never broken at its hyphens or its blank.
    note->setObjectName(QStringLiteral("mcp-http-note"));
    // Set outright instead of left to detection, since the span and the "&nbsp;" from
    // unbrokenCommand would otherwise depend on Qt's guess.
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    layout->addWidget(note);
    return card;
}

QFrame *McpServerPanel::makeToolsCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("mcp-tools"));
    card->setStyleSheet(cardSheet(theme::bgSurface()));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);
    layout->addWidget(styledLabel(
        tr("暴露的诊断工具"),
        QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(c(theme::textPrimary())), card));
    const QString lineSheet = QStringLiteral("color: %1; font-size: 12px; font-family: 'Consolas','Cascadia "
                                             "Code',monospace;")
                                  .arg(c(theme::textSecondary()));
    // Capturing by reference is fine here because the lambda is called within this function and is
    // not stored.
    auto addLine = [&](const QString &text, const char *objectName) {
        auto *line = styledLabel(text, lineSheet, card);
        line->setObjectName(QLatin1String(objectName));
        line->setTextFormat(Qt::RichText);
        line->setWordWrap(true);
        layout->addWidget(line);
    };
    addLine(toolsLine(readOnlyHeading(), theme::success(), readOnlyToolNames()), "mcp-tools-readonly");
    addLine(toolsLine(writeHeading(), theme::danger(), writeToolNames()), "mcp-tools-write");
    return card;
}

// Besides building the card it fills the row list, through makeTargetRow. Cards must therefore be
// made on the GUI thread, once per client and in display order. A client without targets gets a
// card with a header and no rows.
QFrame *McpServerPanel::makeClientCard(const DiscoveredClient &found)
{
    const mcpsetup::McpClient &client = found.client;
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("mcp-card-") + client.id);
    card->setStyleSheet(QStringLiteral(".QFrame { background: %1; border: 1px solid %2; border-radius: 8px; }.QFrame "
                                       "QLabel { background: transparent; }")
                            .arg(c(theme::bgSurface()), c(theme::borderLight())));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto *name = plainLabel(client.displayName,
                            QStringLiteral("font-weight: 400; color: %1; font-size: 13px; border: none; background: "
                                           "transparent;")
                                .arg(c(theme::textPrimary())),
                            card);
    name->setObjectName(QStringLiteral("mcp-client-name"));
    header->addWidget(name);
    auto *format = makeTag(card, formatTag(client.format), theme::textSecondary());
    format->setObjectName(QStringLiteral("mcp-format-tag"));
    header->addWidget(format, 0, Qt::AlignVCenter);
    // One file needs no count. With three targets the header gets a tag made by instancesTag(3).
    if (found.targets.size() > 1) {
        auto *instances = makeTag(card, instancesTag(int(found.targets.size())), theme::accent());
        instances->setObjectName(QStringLiteral("mcp-instances-tag"));
        header->addWidget(instances, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);

    auto *snippet = pageButton(snippetButtonText(client.format), secondaryStyle, card, "mcp-snippet");
    snippet->setToolTip(tr("复制配置片段, 手动粘到该工具的 MCP 配置文件"));
    // Every card has one: a screen reader names the client whose snippet it copies.
    snippet->setAccessibleName(snippet->text() + QStringLiteral(" · ") + shownText(client.displayName));
    // Copied for the lambda: client is a reference into the discovery result, which need not live
    // until the button is clicked. commandLine below is copied for the same reason.
    const mcpsetup::ClientFormat clientFormat = client.format;
    connect(snippet, &QPushButton::clicked, this, [this, clientFormat] {
        QGuiApplication::clipboard()->setText(mcpsetup::buildMcpServerSnippet(clientFormat));
        const StatusMessage message = snippetCopiedMessage(clientFormat);
        setStatus(message.text, message.colour);
    });
    header->addWidget(snippet);
    // Clients for which mcpsetup gives no command line get no such button.
    if (!client.cliCommand.isEmpty()) {
        auto *cli = pageButton(tr("复制 CLI 命令"), secondaryStyle, card, "mcp-cli");
        const QString commandLine = client.cliCommand;
        cli->setToolTip(literalToolTip(commandLine));
        cli->setAccessibleName(cli->text() + QStringLiteral(" · ") + shownText(client.displayName));
        connect(cli, &QPushButton::clicked, this, [this, commandLine] {
            QGuiApplication::clipboard()->setText(commandLine);
            const StatusMessage message = cliCopiedMessage(commandLine);
            setStatus(message.text, message.colour);
        });
        header->addWidget(cli);
    }
    layout->addLayout(header);

    // value(i) yields a default state if the list of states were shorter than the targets, where
    // at(i) would assert.
    for (int i = 0; i < found.targets.size(); ++i)
        layout->addWidget(makeTargetRow(client, found.targets.at(i), found.states.value(i)));
    return card;
}

QFrame *McpServerPanel::makeTargetRow(const mcpsetup::McpClient &client, const mcpsetup::McpTarget &target,
                                      const mcpsetup::IntegrationState &state)
{
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("mcp-row"));
    frame->setStyleSheet(cardSheet(theme::bgWindow()));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);

    auto *left = new QWidget(frame);
    left->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(2);
    auto *firstLine = new QWidget(left);
    auto *firstLayout = new QHBoxLayout(firstLine);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    firstLayout->setSpacing(8);
    auto *label = plainLabel(
        target.label, QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(c(theme::textPrimary())),
        firstLine);
    label->setObjectName(QStringLiteral("mcp-row-label"));
    firstLayout->addWidget(label);
    // A starting text and colour; showState replaces both at the end of this function, before the
    // row is returned.
    auto *stateLabel = styledLabel(
        tr("检测中…"), QStringLiteral("font-size: 12px; font-weight: 400; color: %1;").arg(c(theme::textSecondary())),
        firstLine);
    stateLabel->setObjectName(QStringLiteral("mcp-row-state"));
    firstLayout->addWidget(stateLabel);
    firstLayout->addStretch(1);
    leftLayout->addWidget(firstLine);
    auto *path = pathLabel(target.configPath,
                           QStringLiteral("color: %1; font-family: 'Consolas','Cascadia Code',monospace; font-size: "
                                          "12px;")
                               .arg(c(theme::textSecondary())),
                           left, "mcp-row-path");
    leftLayout->addWidget(path);
    layout->addWidget(left, 1);

    auto *install = pageButton(tr("一键接入"), primaryStyle, frame, "mcp-row-install");
    auto *remove = pageButton(tr("取消接入"), dangerStyle, frame, "mcp-row-remove");
    markDestructive(remove);
    layout->addWidget(install, 0, Qt::AlignVCenter);
    layout->addWidget(remove, 0, Qt::AlignVCenter);

    // The widget pointers are QPointers, so they turn null in each copy of the row when the
    // widgets are deleted. showState and refreshRow test them for that reason.
    TargetRow row;
    row.configPath = target.configPath;
    row.format = client.format;
    row.clientName = client.displayName;
    row.statusLabel = stateLabel;
    row.installButton = install;
    row.removeButton = remove;
    // The place in this list is the row's identity for the check: showDiscovered copies paths in
    // this order and showChecked applies states in it. Sorting or removing rows afterwards would
    // put states on the wrong files.
    rows.append(row);
    // The lambdas hold their own copy of the row. A reference into the list could dangle when
    // later rows make it grow.
    connect(install, &QPushButton::clicked, this, [this, row] { onInstallTarget(row); });
    connect(remove, &QPushButton::clicked, this, [this, row] { onRemoveTarget(row); });
    // Many rows carry the same button texts: a screen reader names the file's client and label too.
    const QString where = shownText(client.displayName + QLatin1Char(' ') + target.label);
    // The remove button's text does not change with the state, so its spoken name is set once
    // here. The install button's does, so showState builds that name each time.
    remove->setAccessibleName(remove->text() + QStringLiteral(" · ") + where);
    // Must come before showState, which reads this property for the button's accessible name;
    // otherwise the name would end after the separator, with no client or label.
    install->setProperty("mcpTarget", where);
    showState(row, state);
    return frame;
}

// ---- rows -------------------------------------------------------------------------------------

void McpServerPanel::showState(const TargetRow &row, const mcpsetup::IntegrationState &state)
{
    if (!row.statusLabel)
        return;
    // rowLook alone decides, from the status, the texts, the colour and which buttons work.
    // Discovery, checks and refreshes all come through here, so a row looks the same whichever of
    // them read the file.
    const RowLook look = rowLook(state.status);
    row.statusLabel->setText(look.stateText);
    row.statusLabel->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 400; color: %1;").arg(c(look.colour)));
    if (row.installButton) {
        row.installButton->setText(look.installText);
        row.installButton->setEnabled(look.installEnabled);
        // Built from the new text each time, or a screen reader would go on announcing the
        // previous action.
        row.installButton->setAccessibleName(look.installText + QStringLiteral(" · ") +
                                             row.installButton->property("mcpTarget").toString());
    }
    if (row.removeButton)
        row.removeButton->setEnabled(look.removeEnabled);
}

void McpServerPanel::refreshRow(const TargetRow &row)
{
    // Tested before the file is read, so a row whose widgets are gone costs no disk access.
    if (!row.statusLabel)
        return;
    showState(row, mcpsetup::checkIntegration(row.configPath, row.format));
}

// Takes the discovery result on the GUI thread. The order matters: cards first, as they fill the
// row list, then the check's work made from that list, and last a check that was put off.
void McpServerPanel::showDiscovered(const QList<DiscoveredClient> &found)
{
    QWidget *container = cardsLayout->parentWidget();
    if (discoveringLabel) {
        cardsLayout->removeWidget(discoveringLabel);
        delete discoveringLabel;
        discoveringLabel = nullptr;
    }
    // Counting up from 0 keeps the clients in the order found and ahead of the stretch.
    int at = 0;
    for (const DiscoveredClient &client : found) {
        QFrame *card = makeClientCard(client);
        // makeClientCard creates the card as a child of the page; here it moves into the scrolled
        // container.
        card->setParent(container);
        cardsLayout->insertWidget(at++, card);
    }
    cardsBuilt = true;
    QList<CheckItem> items;
    for (const TargetRow &row : std::as_const(rows))
        items.append({row.configPath, row.format});
    // The work takes the items by value and a shared pointer to the counter, so a check still
    // running on the pool touches nothing of the page if the page is destroyed. It must be set
    // before the request below.
    check.setWork([items, writes = writeGeneration] { return checkAll(items, *writes); });
    installAllButton->setEnabled(true);
    removeAllButton->setEnabled(true);
    // Both passes run again for the container, because the cards did not exist when setupUi
    // treated the page.
    nameControls(container);
    applyToolTipFix(container);
    // The files may have changed while the page was away during the first look.
    if (checkPending) {
        // Cleared before the request, so one put-off show leads to one check.
        checkPending = false;
        check.request();
    }
}

void McpServerPanel::showChecked(const CheckedStates &checked)
{
    // Equal counters mean that no write was finished between the start of the check and now. After
    // a write the row already shows the newer state from refreshRow, and the older result would
    // overwrite it.
    if (checked.generation != writeGeneration->load()) {
        // This page wrote a file while the check read them: its states may predate the write.
        check.request();
        return;
    }
    // Pairs states with rows by index and stops at the shorter list, so an empty result changes
    // nothing.
    for (int i = 0; i < rows.size() && i < checked.states.size(); ++i)
        showState(rows.at(i), checked.states.at(i));
}

void McpServerPanel::rowsWritten()
{
    // Called after the files are written, not before. A check that starts during the write then
    // carries the old count and is rejected; counted first, that check could read the old content
    // and still pass as current. Failed writes count too, and a batch counts once, after its last
    // file.
    ++*writeGeneration;
}

void McpServerPanel::setStatus(const QString &message, const char *colour)
{
    statusLine.set(message, colour);
    // An empty message hides the line and gives its height back to the client list.
    statusLine.label()->setVisible(!message.isEmpty());
}

} // namespace kelvoranth

#include "moc_mcpserverpanel.cpp"
