// The windows of a backup project's disk-image dialogs, driven as a user would: the alert's buttons,
// the size question, the folder dialog that asks again after a refusal, and the copier window.
#include "Backup3DiskImageDialogs.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the modal windows as they open, one step for each, in order; a window that stays open
// too long is closed so that a failing test cannot hang.
class ModalScript : public QObject {
public:
    // Must exist before the call that opens a window: that call blocks, and the timer then fires
    // inside the dialog's own event loop.
    explicit ModalScript(QList<std::function<void(QWidget*)>> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(20);
    }
    int done() const { return m_done; }

private:
    // Runs every 20 ms. With no modal window, or with the one already handled, nothing is counted.
    // A new window is left alone for two polls and acted on at the third, roughly 60 ms after it
    // opened.
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last.data())
            return;
        if (++m_ticks < 3)
            return; // let it finish showing
        m_ticks = 0;
        // Remembered before the step runs, because the step may close the window and the raw
        // pointer could be stale afterwards.
        m_last = modal;
        // Each window uses up one step. When none is left, a further dialog is rejected so that
        // the call waiting on it returns, and done() does not grow.
        if (m_done < m_steps.size())
            m_steps.at(m_done++)(modal);
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }
    QList<std::function<void(QWidget*)>> m_steps;
    QTimer m_timer;
    QPointer<QWidget> m_last; // cleared when it goes, so a new window at the same address counts
    int m_done = 0;
    int m_ticks = 0;
};

// Finds the button by its label without the mnemonic mark, so "&Cancel" matches "Cancel"; text()
// returns a copy, so the button keeps its label. When no label matches, the failure is recorded
// and the dialog rejected, so the call waiting on it can return.
void clickButtonNamed(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
}

} // namespace

TEST(Backup3DiskImageDialogs, AlertAnswersThePressedButton)
{
    Backup3DiskImageDialogs dialogs;
    const QStringList buttons{"Create New", "Cancel", "Increase Size"};
    for (int index = 0; index < buttons.size(); ++index) {
        SCOPED_TRACE(buttons.at(index).toStdString());
        QString title;
        ModalScript script({[&](QWidget* w) {
            title = w->windowTitle();
            clickButtonNamed(w, buttons.at(index));
        }});
        // The answer is the button's position in the list: pressing "Increase Size" gives 2.
        EXPECT_EQ(dialogs.runAlert("Space Shortage", "Full.", buttons), index);
        EXPECT_EQ(title, QStringLiteral("Space Shortage"));
    }
    // Closed without a button: Cancel.
    ModalScript script({[](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }});
    EXPECT_EQ(dialogs.runAlert("Space Shortage", "Full.", {"Move", "Cancel", "Create a New"}),
              IBackup3DiskImagePrompter::abAlternate);
}

TEST(Backup3DiskImageDialogs, SizeQuestionShowsTheProposalAndAnswersTheNewSize)
{
    Backup3DiskImageDialogs dialogs;
    double shown = 0;
    // One script serves both calls: its first step accepts the first question with a new size, its
    // second rejects the next one.
    ModalScript script({[&](QWidget* w) {
                            auto* input = qobject_cast<QInputDialog*>(w);
                            ASSERT_TRUE(input);
                            shown = input->doubleValue();
                            input->setDoubleValue(6.5);
                            input->accept();
                        },
                        [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }});
    double size = 0;
    EXPECT_TRUE(dialogs.askNewSizeInGB(3.0, &size));
    EXPECT_DOUBLE_EQ(shown, 3.0);
    EXPECT_DOUBLE_EQ(size, 6.5);
    // Cleared so that a rejected question that still wrote a size would show; otherwise the 6.5 of
    // the first answer would remain here.
    size = 0;
    EXPECT_FALSE(dialogs.askNewSizeInGB(3.0, &size));
    EXPECT_DOUBLE_EQ(size, 0);
}

TEST(Backup3DiskImageDialogs, FolderDialogAsksAgainAfterARefusal)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString small = tmp.path() + QStringLiteral("/small");
    const QString large = tmp.path() + QStringLiteral("/large");
    ASSERT_TRUE(QDir().mkpath(small));
    ASSERT_TRUE(QDir().mkpath(large));
    // Makes the step that picks one folder. The path is captured by value because the step runs
    // later, from the timer.
    const auto choose = [](const QString& path) {
        return [path](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_TRUE(dialog);
            // Inside the folder with nothing selected: the folder itself is the choice.
            dialog->setDirectory(path);
            // QFileDialog declares accept() protected while QDialog has it public; the call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        };
    };
    QString warningShown;
    // Three windows in order: the small folder, the warning, the large folder. By the third, the
    // last handled window is the warning box, so the folder dialog counts as new even if it is the
    // same object.
    ModalScript script({choose(small),
                        [&](QWidget* w) {
                            if (auto* box = qobject_cast<QMessageBox*>(w))
                                warningShown = box->text();
                            qobject_cast<QDialog*>(w)->accept();
                        },
                        choose(large)});
    Backup3DiskImageDialogs dialogs;
    QList<QStringList> asked;
    const QStringList chosen = dialogs.chooseFolder(tmp.path(), "Choose backup destination: a folder for your Disk Image",
                                                    "Choose", [&](const QStringList& paths) {
                                                        asked << paths;
                                                        // A non-empty text refuses the choice and becomes
                                                        // the warning; an empty one accepts it. So "small"
                                                        // is refused, "large" is taken, and the callback
                                                        // runs twice.
                                                        return QFileInfo(paths.value(0)).fileName() == "small"
                                                                 ? QStringLiteral("Attention: not enough space.")
                                                                 : QString();
                                                    });
    ASSERT_EQ(chosen.size(), 1);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(chosen.first()).canonicalFilePath(), QFileInfo(large).canonicalFilePath());
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(warningShown, QStringLiteral("Attention: not enough space."));
}

TEST(Backup3DiskImageDialogs, CopierWindowCopiesTheBundle)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString source = tmp.path() + QStringLiteral("/Img.sparsebundle");
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/bands/0"), QByteArray(5000, 'z')));
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/to")));
    const QString target = tmp.path() + QStringLiteral("/to/Img.sparsebundle");
    Backup3DiskImageDialogs dialogs;
    {
        // The copy ends with "Ok", which the user presses to confirm it.
        QString button;
        // Sits in a block of its own so that it is gone before the next script starts. Left alive
        // with its step used up, it could reject the alert that the other script is to accept.
        ModalScript confirm({[&](QWidget* w) {
            button = w->findChild<QPushButton*>(QStringLiteral("ok"))->text();
            clickButtonNamed(w, QStringLiteral("Ok"));
        }});
        EXPECT_TRUE(dialogs.copyWithProgress(source, target, "Copying disk image", "Please wait until the process completes"));
        EXPECT_EQ(button, QStringLiteral("Ok"));
    }
    EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/bands/0")), QByteArray(5000, 'z'));
    // A missing source fails with an alert and copies nothing.
    ModalScript script({[](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); }});
    EXPECT_FALSE(dialogs.copyWithProgress(source + QStringLiteral("-missing"), tmp.path() + QStringLiteral("/to/X"),
                                          "Copying disk image", "Please wait"));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/to/X")));
    // The step ran, so a window did open; the false result alone would not prove that the failure
    // was shown.
    EXPECT_EQ(script.done(), 1);
}
