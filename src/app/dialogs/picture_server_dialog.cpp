// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/picture_server_dialog.h"

#include "acquire/download.h"
#include "base/error.h"
#include "base/numbers.h"
#include "reading/pair_reading.h"
#include "base/pairs.h"
#include "base/picture_server.h"
#include "reading/png.h"
#include "app/shell/qt_base.h"
#include "app/shell/wrapped_text.h"
#include "app/shell/work_progress.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <cstdlib>
#include <exception>

namespace pelmora {

namespace {

QLabel* makeLine(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // The text can be marked with the mouse, so an address or an error can be copied out of the
    // dialog.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

void SavePictureServer(const std::string& configFile, const std::string& address)
{
    // Tested before QSettings is made, since without a name there is no file whose status could
    // tell of the failure.
    if (configFile.empty())
        throw Error("There is no folder to keep the setting in: neither HOME nor XDG_CONFIG_HOME is set.");
    QSettings file(QString::fromStdString(configFile), QSettings::IniFormat);
    file.setValue(kPictureServerKey, QString::fromStdString(address));
    // setValue() only changes the value in memory. sync() writes it now, so that status() below
    // can report a failed write; without it the caller would take an unsaved address as saved.
    file.sync();
    if (file.status() != QSettings::NoError)
        throw Error("The setting could not be written to " + quotedFileName(configFile) + ".");
}

PictureServerDialog::PictureServerDialog(const AppSettings& settings, std::function<QDateTime()> clock,
                                         Interaction& interaction, QWidget* parent)
    : QDialog(parent)
    , settings_(settings)
    , clock_(std::move(clock))
    , interaction_(interaction)
{
    setObjectName("PictureServerDialog");
    setWindowTitle("Picture Server");

    // Stays hidden, and takes no room, until setReason() gives it a text.
    reasonLabel = makeLine(this, "reasonLabel");
    reasonLabel->hide();
    auto* intro = new QLabel("The address of the picture server: http:// or https://, the host, and a port "
                             "if it needs one, for example https://pictures.example.com:8443",
                             this);
    intro->setWordWrap(true);
    serverAddress = new QLineEdit(this);
    serverAddress->setObjectName("serverAddress");
    serverAddress->setMinimumWidth(420);
    serverAddress->setPlaceholderText("https://pictures.example.com");
    addressProblem = makeLine(this, "addressProblem");
    QPalette warning = addressProblem->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    addressProblem->setPalette(warning);
    environmentNote = makeLine(this, "environmentNote");
    testButton = new QPushButton("&Test", this);
    testButton->setObjectName("testButton");
    testResult = new WrappedText("testResult", this);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");

    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testButton);
    testRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(reasonLabel);
    layout->addWidget(intro);
    layout->addWidget(serverAddress);
    layout->addWidget(addressProblem);
    layout->addWidget(environmentNote);
    layout->addLayout(testRow);
    layout->addWidget(testResult);
    layout->addWidget(buttons);

    // What stands now: the saved address, else the build's unless it is the placeholder.
    std::string shown = settings_.pictureServer;
    // When the read raises, the assignment does not happen and `shown` keeps the address from the
    // settings. The dialog still opens, with the error in the reason line, so the user can enter
    // an address anew.
    try {
        shown = ReadSavedPictureServer(settings_.configFile).value_or(settings_.pictureServer);
    } catch (const std::exception& e) {
        setReason(QString::fromStdString(e.what()));
    }
    // An empty field shows the example address in grey instead of a placeholder the user would
    // have to delete.
    if (IsPlaceholderServer(shown))
        shown.clear();
    serverAddress->setText(QString::fromStdString(shown));

    // A variable that is set but empty counts as not set, and the note stays hidden.
    if (const char* env = std::getenv(kPictureServerVariable); env && env[0])
        environmentNote->setText(QString("%1 is set to \"%2\" in the environment: while it is set, the "
                                         "downloads use it instead of the address saved here.")
                                     .arg(kPictureServerVariable, QString::fromStdString(ShownAddress(env))));
    environmentNote->setVisible(!environmentNote->text().isEmpty());

    connect(serverAddress, &QLineEdit::textChanged, this, [this] { addressEdited(); });
    connect(testButton, &QPushButton::clicked, this, [this] { TestClick(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &PictureServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The text was set before textChanged was connected, so this first call brings the problem
    // line and both buttons in step with it.
    addressEdited();
}

void PictureServerDialog::setReason(const QString& reason)
{
    reasonLabel->setText(reason);
    reasonLabel->setVisible(!reason.isEmpty());
}

void PictureServerDialog::addressEdited()
{
    const ServerAddressCheck check = CheckServerAddress(serverAddress->text().toStdString());
    std::string problem = check.problem;
    // A placeholder passes the form check, so it is tested separately, and only when there is no
    // other problem to show.
    if (problem.empty() && IsPlaceholderServer(check.address))
        problem = "Hosts under .invalid never answer: this is a placeholder";
    addressProblem->setText(QString::fromStdString(problem));
    addressProblem->setVisible(!problem.empty());
    testButton->setEnabled(problem.empty());
    buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.empty());
    // A result belongs to the address it was fetched from, so any edit removes it.
    testResult->clear();
}

void PictureServerDialog::TestClick()
{
    // Reads the field afresh and goes on with check.address, the form the check returns, rather
    // than the text as typed.
    const ServerAddressCheck check = CheckServerAddress(serverAddress->text().toStdString());
    if (!check.problem.empty())
        return;
    // The pair table has to hold kind 1, since the pointer is followed directly.
    const PairInfo& pair = *findPair(1);
    DownloadOptions options;
    options.connectTimeout = settings_.downloadConnectTimeout;
    options.totalTimeout = settings_.downloadTotalTimeout;
    // One time for both fetches, read from the clock before the work starts.
    const DateTime now = toDateTime(clock_());

    testResult->setText("Fetching both " + qs(pair.text) + " pictures\u2026");
    // Declared outside the lambda: the work fills them through references, and this method reads
    // them once the work has ended.
    PictureDownload trades;
    PictureDownload orders;
    WorkProgress progress("Testing the picture server", this);
    // The lambda runs off the window's thread, so it touches no widget of the dialog and reports
    // its steps through `work`. It holds references to locals of this method, which therefore must
    // not return before the work ends.
    progress.start([&](WorkProgress& work) {
        // Set before the first fetch, as both fetches are given these options.
        options.watch = &work.watch();
        work.setStep(QString("Fetching the trades picture of %1 from\n%2")
                         .arg(qs(pair.text), qs(check.address + pair.tradesPath())));
        trades = FetchPicture(check.address + pair.tradesPath(), now, options);
        // Without the trades picture the test has failed already, so the orders picture is not
        // fetched and its failure stays empty.
        if (!trades.failure.empty())
            return;
        work.setStep(QString("Fetching the orders picture of %1 from\n%2")
                         .arg(qs(pair.text), qs(check.address + pair.ordersPath())));
        orders = FetchPicture(check.address + pair.ordersPath(), now, options);
    });
    interaction_.runProgress(progress);
    // Has to come before `trades`, `orders` and the cancelled state are read: until the work has
    // ended, they may still change.
    progress.waitForEnd();
    // Tested before the failures, so that a cancelled test is reported as cancelled and not as a
    // fault of the server.
    if (progress.cancelled()) {
        testResult->setText("The test was cancelled.");
        // The result can wrap to more lines than the text before it, so the dialog is fitted to it
        // again.
        adjustSize();
        return;
    }

    QString result;
    if (!trades.failure.empty() || !orders.failure.empty()) {
        // The trades failure goes first; an orders failure can only exist when the trades picture
        // came.
        result = QString::fromStdString(trades.failure.empty() ? orders.failure : trades.failure);
    } else {
        try {
            // Decodes and reads the pictures for real: a server that answers with something other
            // than the expected pictures ends in the catch below. The names passed to decodePng()
            // let its error say which picture it means.
            const PairReading reading =
                readPictures(decodePng(trades.png, "The trades picture"), decodePng(orders.png, "The orders picture"),
                             pair.kind);
            result = QString("Both pictures read: %1 at %2, scales %3 (trades) and %4 (orders).")
                         .arg(qs(pair.text), qs(formatPrice(reading.currentPrice, pair.kind, FormatSettings{})))
                         .arg(reading.scaleTrades)
                         .arg(reading.scaleOrders);
        } catch (const std::exception& e) {
            result = QString("Both pictures came, but they cannot be read: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    testResult->setText(result);
    adjustSize();
}

void PictureServerDialog::accept()
{
    // Checked again because this is a public slot, which can be called without the OK button. A
    // refused address leaves the dialog open, with the problem that addressEdited() shows.
    const ServerAddressCheck check = CheckServerAddress(serverAddress->text().toStdString());
    if (!check.problem.empty() || IsPlaceholderServer(check.address))
        return;
    try {
        SavePictureServer(settings_.configFile, check.address);
    } catch (const std::exception& e) {
        // Uses the line for address problems; the next edit replaces the message, and OK stays
        // enabled for another try.
        addressProblem->setText(QString::fromUtf8(e.what()));
        addressProblem->show();
        return;
    }
    QDialog::accept();
}

} // namespace pelmora
