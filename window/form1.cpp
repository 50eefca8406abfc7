#include "window/form1.h"

#include <exception>
#include <optional>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include "window/file_drop.h"

namespace {

constexpr Qt::WindowFlags kWindowFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

const QString kTitle = QStringLiteral("Tamsel");

// The layout is drawn in twips, 15 to a pixel.
struct Twips {
    int left, top, width, height;
    QRect Pixels() const { return {left / 15, top / 15, width / 15, height / 15}; }
};

// The window's own font, which only the result lines show; every other
// control uses Arial.
QFont WindowFont() { return QFont(QStringLiteral("Sans Serif"), 8); }

QFont Arial(bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(bold);
    return font;
}

// A label, line edit, button or frame with its text, place and font.
template <class Control>
Control* Make(QWidget* parent, const char* text, Twips place, const QFont& font = Arial()) {
    auto* control = new Control(QString::fromLatin1(text), parent);
    control->setGeometry(place.Pixels());
    control->setFont(font);
    return control;
}

QFrame* MakeSeparator(QWidget* parent, int top) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setGeometry(Twips{0, top, 4680, 15}.Pixels());
    return line;
}

// A result line inside `frame`, in the window's font: pinning every property
// of that font stops the frame's Arial from reaching the line.
QLabel* MakeResult(QGroupBox* frame, int top) {
    QFont font = WindowFont();
    font.setResolveMask(QFont::AllPropertiesResolved);
    return Make<QLabel>(frame, "", {120, top, 45, 195}, font);
}

// A frame whose caption sits on its top edge, leaving the room below the
// caption to the result lines; the default look puts the caption above the
// edge and so runs the edge through the first line.
QGroupBox* MakeFrame(QWidget* parent) {
    auto* frame = Make<QGroupBox>(parent, "Results", {120, 1440, 4455, 975});
    QStyle* captionOnEdge = QStyleFactory::create(QStringLiteral("Windows"));
    captionOnEdge->setParent(frame);
    frame->setStyle(captionOnEdge);
    return frame;
}

void SetTextColor(QWidget* control, QColor color) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, color);
    control->setPalette(palette);
}

std::string PathIn(const QLineEdit* box) { return QFile::encodeName(box->text()).toStdString(); }

// Thrown from the yield when the window was closed during a run: it unwinds
// the run before the output file is touched.
struct RunCancelled {};

}  // namespace

Form1::Form1(Run run, QWidget* parent)
    : QWidget(parent, kWindowFlags),
      Label1{Make<QLabel>(this, "Duplicate file:", {120, 120, 1335, 255}),
             Make<QLabel>(this, "Output file:", {120, 480, 1335, 255})},
      Text1{Make<QLineEdit>(this, "", {1440, 120, 2055, 285}), Make<QLineEdit>(this, "", {1440, 480, 2055, 285})},
      Command1(Make<QPushButton>(this, "Browse", {3600, 120, 975, 255})),
      Command3(Make<QPushButton>(this, "Browse", {3600, 480, 975, 255})),
      Line1(MakeSeparator(this, 840)),
      c(Make<QLabel>(this, "Ready!", {120, 960, 2535, 255}, Arial(true))),
      Command2(Make<QPushButton>(this, "Remove Duplicates", {2760, 960, 1815, 375})),
      Frame1(MakeFrame(this)),
      lblResult{MakeResult(Frame1, 240), MakeResult(Frame1, 480), MakeResult(Frame1, 720)},
      cd(this),
      run_(std::move(run)) {
    setFont(WindowFont());
    setWindowTitle(kTitle);
    setWindowIcon(QIcon(QStringLiteral(":/tamsel.png")));
    setFixedSize(Twips{0, 0, 4680, 2490}.Pixels().size());
    SetTextColor(c, QColor(255, 128, 0));

    setTabOrder(Text1[0], Text1[1]);
    setTabOrder(Text1[1], Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    Text1[0]->setFocus();

    for (std::size_t box = 0; box < Text1.size(); ++box) {
        AcceptFileDrops(Text1[box]);
        // A screen reader announces the box with its label.
        Label1[box]->setBuddy(Text1[box]);
    }
    // A screen reader tells the two "Browse" buttons apart by what they choose.
    Command1->setAccessibleName(QStringLiteral("Browse for the duplicate file"));
    Command3->setAccessibleName(QStringLiteral("Browse for the output file"));

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);

    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
}

void Form1::Command1_Click() {
    cd.ShowOpen(Text1[0]->text());
    if (!cd.FileName().isEmpty()) Text1[0]->setText(cd.FileName());
}

void Form1::Command3_Click() {
    cd.ShowSave(Text1[1]->text());
    if (!cd.FileName().isEmpty()) Text1[1]->setText(cd.FileName());
}

void Form1::RunRemoval(tamsel::LineStore& store, tamsel::RunHost& host) { tamsel::RemoveDuplicates(store, host); }

void Form1::Command2_Click() {
    // A click that comes in while the window handles its events during the
    // run would reset the store under the running run.
    if (running_) return;
    running_ = true;
    pump_.Start();
    ShowRunGoingOn();
    std::optional<QString> failure;
    try {
        // Should the store before the last still be being freed, the window
        // handles its events while it waits.
        retirement_.Retire(std::exchange(store_, std::make_unique<tamsel::LineStore>()), [this] { Waiting(); });
        run_(*store_, *this);
    } catch (const RunCancelled&) {
        // The window is gone and the program is ending.
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    // A failure's message box shows a run that is over.
    ShowRunOver();
    if (failure) ShowFailure(*failure);
    // Clicks made since the window last handled its events are ignored now,
    // rather than starting another run once this one is over.
    pump_.Drain();
    running_ = false;
}

// Qt does not count a tool window as the application's last window, so
// closing this one ends the program here.
void Form1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}

// The window's own cursor, not the application's, leaves the boxes and
// buttons their usual ones: they stay usable during a run. A long run shows
// its progress in the title and on the task bar entry.
void Form1::ShowRunGoingOn() {
    setCursor(Qt::BusyCursor);
    progress_.Start();
}

void Form1::ShowRunOver() {
    unsetCursor();
    progress_.End();
    setWindowTitle(progress_.Title(kTitle));
    launcher_.Hide();
}

void Form1::ShowFailure(const QString& message) {
    QMessageBox box(QMessageBox::Critical, kTitle, message, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);  // paths are shown as typed
    box.exec();
}

std::string Form1::InputPath() { return PathIn(Text1[0]); }

std::string Form1::OutputPath() { return PathIn(Text1[1]); }

void Form1::Loaded(std::int64_t loaded) {
    c->setText(QStringLiteral("Busy..."));
    ShowResult(0, tamsel::ResultLines({.loaded = loaded})[0]);
}

void Form1::Counted(const tamsel::Counts& counts) {
    const auto texts = tamsel::ResultLines(counts);
    ShowResult(1, texts[1]);
    ShowResult(2, texts[2]);
    c->setText(QStringLiteral("Ready!"));
}

// A result line grows to the right to fit its text.
void Form1::ShowResult(std::size_t line, const std::string& text) {
    lblResult[line]->setText(QString::fromStdString(text));
    lblResult[line]->adjustSize();
}

void Form1::Yield() {
    if (pump_.Line()) AbandonIfClosed();
}

void Form1::ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) {
    if (progress_.Step(stage, done, total)) {
        setWindowTitle(progress_.Title(kTitle));
        launcher_.Show(progress_.Fraction());
    }
    if (pump_.Step()) AbandonIfClosed();
}

void Form1::Waiting() {
    if (pump_.Step()) AbandonIfClosed();
}

// The last moment a close may keep the old output: whatever is pending is
// handled first.
void Form1::OutputComplete() {
    pump_.Drain();
    AbandonIfClosed();
}

// Closing the window hides it; the run must not go on to write, and one that
// is writing removes its temporary copy as the exception passes.
void Form1::AbandonIfClosed() const {
    if (!isVisible()) throw RunCancelled();
}
