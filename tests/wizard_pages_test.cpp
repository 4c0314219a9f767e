// The wizard's pages: activation, validation on Next and Back, the proposed
// destination, the overwrite question, browsing, settings, welcome and finish.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest/QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "GUI2/g_f_dlg.h"
#include "PDFR/pdf_open.h"
#include "TK/tk_fname.h"
#include "TK/tk_utils.h"
#include "platform/plat_output_file.h"
#include "wizard_test_support.h"

namespace {

// Looks the control up by id as a line edit. When control_as yields null, a test failure naming
// the id is recorded and the null pointer is still returned.
QLineEdit* edit(wizard_page_base* page, int id)
{
    auto* e = page->control_as<QLineEdit>(id);
    EXPECT_NE(e, nullptr) << "no edit " << id;
    return e;
}

// QString::fromStdString reads the bytes as UTF-8, so paths with non-ASCII characters reach the
// edit unchanged.
void set_text(wizard_page_base* page, int id, const std::string& text)
{
    edit(page, id)->setText(QString::fromStdString(text));
}

// Reads the edit back, converted to UTF-8, so it can be compared with the std::string paths the
// tests build.
std::string text_of(wizard_page_base* page, int id)
{
    return edit(page, id)->text().toStdString();
}

// Leaves the source edit as the user would by moving on to another control.
void leave_source_edit(sel_file_page* page)
{
    // sendEvent delivers the focus-out at once, so whatever the page does on leaving the source
    // edit, such as proposing a destination, is done before the next check.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit(page, 1003), &out);
}

// Fills the file page with a good source and destination in the rig's scratch folder.
void fill_files(wizard_rig& rig, const std::string& src, const std::string& dest)
{
    // Only the texts are set and no focus event is sent, so no destination is proposed here and
    // the given destination stays as passed.
    set_text(rig.files.get(), 1003, src);
    set_text(rig.files.get(), 1004, dest);
}

// Each test starts on the file page (id 104, reached from the welcome page 103) with a two-page
// test PDF at src. dest names doc.xml in the same scratch folder and is not created.
class WizardFilePage : public ::testing::Test {
protected:
    // An ASSERT failing here ends the test before its body, so no test runs on a missing PDF or on
    // the wrong page.
    void SetUp() override
    {
        src = rig.scratch.file("doc.pdf");
        dest = rig.scratch.file("doc.xml");
        ASSERT_TRUE(write_test_pdf(src, 2));
        rig.to_file_page();
        ASSERT_EQ(rig.current(), 104);
    }
    // gtest builds a new fixture for every test, so each test gets a fresh rig whose recorded
    // message boxes and opened URLs start empty.
    wizard_rig rig;
    std::string src;
    std::string dest;
};

} // namespace

// The first page may only go forward: Back is disabled, Next is enabled and Finish is hidden. The
// title control 1337 must use the page's title font.
TEST(WizardWelcomePage, ActivationShowsOnlyNextAndTheLink)
{
    wizard_rig rig;
    rig.show();
    ASSERT_EQ(rig.current(), 103);
    EXPECT_FALSE(rig.shell->button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(rig.shell->button(QWizard::NextButton)->isEnabled());
    EXPECT_TRUE(rig.shell->button(QWizard::FinishButton)->isHidden());
    EXPECT_TRUE(rig.shell->button(QWizard::HelpButton)->isEnabled());
    ASSERT_NE(rig.welcome->title_font, nullptr);
    EXPECT_EQ(rig.welcome->control(1337)->font(), *rig.welcome->title_font);
    EXPECT_TRUE(rig.welcome->link_attached);
    EXPECT_NE(rig.welcome->link->text().indexOf(QString::fromUtf8(maker_home_page)), -1);
    // Help does nothing here.
    rig.click(QWizard::HelpButton);
    EXPECT_TRUE(rig.urls.urls.empty());
    EXPECT_TRUE(rig.boxes.boxes.empty());
    // The welcome page carries the watermark picture, while the other pages, here the file page,
    // carry the banner.
    EXPECT_FALSE(rig.welcome->pixmap(QWizard::WatermarkPixmap).isNull());
    EXPECT_FALSE(rig.files->pixmap(QWizard::BannerPixmap).isNull());
}

// Emitting linkActivated stands in for a click on the link. After Next and Back the welcome page
// is shown again. If the link were connected a second time, the next emit would record two URLs
// and the count would be 3 instead of 2.
TEST(WizardWelcomePage, TheLinkOpensTheMakersHomePage)
{
    wizard_rig rig;
    rig.show();
    emit rig.welcome->link->linkActivated(QString::fromUtf8(maker_home_page));
    ASSERT_EQ(rig.urls.urls.size(), 1u);
    EXPECT_EQ(rig.urls.urls[0].toString().toStdString(), maker_home_page);
    // A later visit attaches nothing again.
    rig.click(QWizard::NextButton);
    rig.click(QWizard::BackButton);
    emit rig.welcome->link->linkActivated(QString::fromUtf8(maker_home_page));
    EXPECT_EQ(rig.urls.urls.size(), 2u);
}

// F1 is sent straight to the source edit. With help_file_guard(true) in place, one help URL opens
// whose fragment, 1013, is the file page's topic.
TEST_F(WizardFilePage, F1OpensTheFilePageTopic)
{
    const help_file_guard help(true);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(edit(rig.files.get(), 1003), &f1);
    ASSERT_EQ(rig.urls.urls.size(), 1u);
    EXPECT_EQ(rig.urls.urls[0].fragment().toStdString(), "1013");
}

// The queued Yes answers the single question box asked by Cancel. Its caption carries the
// "Question" suffix, and the shell is hidden once the answer is taken.
TEST(WizardWelcomePage, CancelConfirmedOnTheFirstPageClosesTheWizard)
{
    wizard_rig rig;
    rig.show();
    rig.boxes.answers = {QMessageBox::Yes};
    rig.click(QWizard::CancelButton);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes.boxes[0].caption, "Karvel 2.3 Question");
    EXPECT_FALSE(rig.shell->isVisible());
}

// Going back to the welcome page and then Next activates the file page again, so the values put
// into the convertor meanwhile are what fills the three edits. A non-empty password checks box
// 1222 and enables edit 1005.
TEST_F(WizardFilePage, ActivationFillsTheFieldsFromTheConvertor)
{
    rig.click(QWizard::BackButton);
    rig.convertor->src = "/some/where/a.pdf";
    rig.convertor->dest = "/some/where/a.xml";
    rig.convertor->password = "pw";
    rig.click(QWizard::NextButton);
    ASSERT_EQ(rig.current(), 104);
    EXPECT_EQ(text_of(rig.files.get(), 1003), "/some/where/a.pdf");
    EXPECT_EQ(text_of(rig.files.get(), 1004), "/some/where/a.xml");
    EXPECT_EQ(text_of(rig.files.get(), 1005), "pw");
    EXPECT_TRUE(rig.files->control_as<QCheckBox>(1222)->isChecked());
    EXPECT_TRUE(rig.files->control(1005)->isEnabled());
    EXPECT_EQ(rig.files->title().toStdString(), "Step 1 of 3");
    EXPECT_EQ(rig.files->subTitle().toStdString(), "Select files");
    EXPECT_TRUE(rig.shell->button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(rig.shell->button(QWizard::NextButton)->isEnabled());
}

// The fixture's convertor holds no password at activation, so the password box starts unchecked
// and its edit disabled.
TEST_F(WizardFilePage, ActivationWithoutPasswordDisablesThePasswordEdit)
{
    EXPECT_FALSE(rig.files->control_as<QCheckBox>(1222)->isChecked());
    EXPECT_FALSE(rig.files->control(1005)->isEnabled());
}

// The source is checked first and the check stops at the first problem, so only one box is shown.
// Empty names get the "Message" caption and the Information icon, whereas later failures use
// "Error".
TEST_F(WizardFilePage, BothNamesEmptyShowsOnlyTheSourceMessage)
{
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 104);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes.boxes[0].text, "You should enter source file name");
    EXPECT_EQ(rig.boxes.boxes[0].caption, "Karvel 2.3 Message");
    EXPECT_EQ(rig.boxes.boxes[0].icon, QMessageBox::Information);
}

TEST_F(WizardFilePage, EmptyDestinationIsRefused)
{
    set_text(rig.files.get(), 1003, src);
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 104);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes.boxes[0].text, "You should enter destination file name");
    EXPECT_EQ(text_of(rig.files.get(), 1003), src); // the typed data stays
}

// A source that does not exist is an Error box, unlike the empty-name case, and Next stays on page
// 104.
TEST_F(WizardFilePage, MissingSourceIsAnError)
{
    fill_files(rig, rig.scratch.file("absent.pdf"), dest);
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 104);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes.boxes[0].text, "Source file does not exist.\nPlease verify the correct file name was given.");
    EXPECT_EQ(rig.boxes.boxes[0].caption, "Karvel 2.3 Error");
}

// The reader's message uses CRLF line ends, while the box text uses LF, so the expected text is
// converted before the compare. The refused document must leave no destination file behind.
TEST_F(WizardFilePage, UnreadableDocumentIsAnError)
{
    const std::string junk = rig.scratch.file("junk.pdf");
    write_file(junk, "this is not a PDF document at all\n");
    fill_files(rig, junk, dest);
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 104);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    QString expected = QString::fromUtf8(pdf_cannot_read_message);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(rig.boxes.boxes[0].text, expected.toStdString());
    EXPECT_FALSE(file_exists(dest));
}

// qpdf encrypts the test PDF with AES-256, user password "secret" and owner password "owner-pw".
// The paths are single-quoted for the shell. The password typed with box 1222 unchecked is
// ignored, so the document is opened without one and refused, and the convertor keeps an empty
// password.
TEST_F(WizardFilePage, WrongPasswordIsAnErrorAndTheBoxDecidesWhichPasswordIsUsed)
{
    const std::string locked = rig.scratch.file("locked.pdf");
    const std::string cmd = "qpdf --encrypt secret owner-pw 256 -- '" + src + "' '" + locked + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fill_files(rig, locked, dest);
    // Box unchecked: the typed password is not used.
    set_text(rig.files.get(), 1005, "secret");
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 104);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes.boxes[0].text, pdf_bad_password_message);
    EXPECT_EQ(rig.convertor->password, "");
    // Checked with the right password: accepted.
    rig.files->control_as<QCheckBox>(1222)->click();
    EXPECT_TRUE(rig.files->control_as<QCheckBox>(1222)->isChecked());
    EXPECT_TRUE(rig.files->control(1005)->isEnabled());
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 107);
    EXPECT_EQ(rig.convertor->password, "secret");
}

// The destination's folder is checked before any question, so a path under missing folders stops
// on page 104 with the path message.
TEST_F(WizardFilePage, MissingDestinationFolderIsAnError)
{
    fill_files(rig, src, rig.scratch.file("no/such/folder/out.xml"));
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 104);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes.boxes[0].text, "Destination path does not exist.\nPlease verify the correct path was given.");
}

// A read-only destination is refused before the overwrite question. With only one box recorded and
// the file still present, the question was never asked.
TEST_F(WizardFilePage, ReadOnlyDestinationIsRefusedBeforeAnyQuestion)
{
    write_file(dest, "old");
    ASSERT_EQ(chmod(dest.c_str(), 0444), 0);
    fill_files(rig, src, dest);
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 104);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes.boxes[0].text, "Destination name specifies an existing read-only file.");
    EXPECT_TRUE(file_exists(dest));
}

// The four names reach the source by the plain path, a path with "./", a symbolic link and a hard
// link. Each one must be caught as the same file even though only the hard link shares no text
// with the others. Boxes are cleared each round because the list accumulates.
TEST_F(WizardFilePage, DestinationNamingTheSourceIsRefusedBeforeAnyQuestion)
{
    const std::string pdf = read_file(src);
    ASSERT_EQ(symlink(src.c_str(), rig.scratch.file("link.pdf").c_str()), 0);
    ASSERT_EQ(link(src.c_str(), rig.scratch.file("hard.pdf").c_str()), 0);
    for (const std::string& same : {src, rig.scratch.path() + "/./doc.pdf", rig.scratch.file("link.pdf"),
                                    rig.scratch.file("hard.pdf")}) {
        fill_files(rig, src, same);
        rig.boxes.boxes.clear();
        rig.boxes.answers = {QMessageBox::Yes}; // an overwrite question would delete the source
        rig.click(QWizard::NextButton);
        EXPECT_EQ(rig.current(), 104) << same;
        ASSERT_EQ(rig.boxes.boxes.size(), 1u) << same;
        EXPECT_EQ(rig.boxes.boxes[0].text, "Destination file is the same as the source file.");
        EXPECT_EQ(rig.boxes.boxes[0].caption, "Karvel 2.3 Error");
        EXPECT_EQ(read_file(src), pdf) << same;
    }
}

// No keeps the page and the old contents. The question defaults to No. Yes deletes the existing
// destination before page 107 is reached, and only then are source and destination stored in the
// convertor.
TEST_F(WizardFilePage, OverwriteQuestionNoKeepsTheFileYesDeletesIt)
{
    write_file(dest, "old contents");
    fill_files(rig, src, dest);
    rig.boxes.answers = {QMessageBox::No};
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 104);
    ASSERT_EQ(rig.boxes.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes.boxes[0].text, "Destination file already exists. Overwrite?");
    EXPECT_EQ(rig.boxes.boxes[0].default_button, QMessageBox::No);
    EXPECT_EQ(rig.boxes.boxes[0].caption, "Karvel 2.3 Question");
    EXPECT_EQ(read_file(dest), "old contents");

    rig.boxes.answers = {QMessageBox::Yes};
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 107);
    EXPECT_FALSE(file_exists(dest));
    EXPECT_EQ(rig.convertor->src, src);
    EXPECT_EQ(rig.convertor->dest, dest);
}

TEST_F(WizardFilePage, AStandardStreamIsRefusedAsTheDestinationByAnyName)
{
    // The wizard started with standard output or standard error redirected to a file: the
    // wizard's messages go there, so that file is refused by every name before any
    // question, and kept as it is. "-" is standard output.
    const std::string redirect = rig.scratch.file("redirect.xml");
    ASSERT_EQ(symlink(redirect.c_str(), rig.scratch.file("link.xml").c_str()), 0);
    // Stream 1 is checked with five names, the extra one being "-". Stream 2 is checked with four.
    for (const int stream : {1, 2}) {
        const std::string number = std::to_string(stream);
        std::vector<std::string> names = {redirect, rig.scratch.file("link.xml"), "/proc/self/fd/" + number,
                                          stream == 1 ? "/dev/stdout" : "/dev/stderr"};
        if (stream == 1)
            names.push_back("-");
        write_file(redirect, "old contents");
        // Results are only gathered while started_stream redirects the stream and are checked
        // after it ends. This way no test output printed on a failure is written into the file
        // whose contents are checked afterwards.
        std::vector<std::pair<int, std::vector<shown_box>>> seen;
        {
            const started_stream started(stream, redirect.c_str());
            for (const std::string& name : names) {
                fill_files(rig, src, name);
                rig.boxes.boxes.clear();
                // Yes is queued so that an overwrite question, if one were asked, would be
                // answered and the file deleted. A single error box and unchanged contents show
                // the refusal came first.
                rig.boxes.answers = {QMessageBox::Yes};
                rig.click(QWizard::NextButton);
                seen.emplace_back(rig.current(), rig.boxes.boxes);
            }
        }
        const std::string message = std::string("Destination file is the program's ") +
                                    (stream == 1 ? "standard output" : "standard error") +
                                    ", where messages are written.";
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(seen[i].first, 104) << names[i];
            ASSERT_EQ(seen[i].second.size(), 1u) << names[i];
            EXPECT_EQ(seen[i].second[0].text, message) << names[i];
            EXPECT_EQ(seen[i].second[0].caption, "Karvel 2.3 Error");
        }
        EXPECT_EQ(read_file(redirect), "old contents") << stream;
    }

    // A stream closed at start is no file: "-" and its links pass the page (the run then
    // fails to write them). "-" is no file of the current folder either: one of that name
    // is not asked about or removed.
    write_file(rig.scratch.file("-"), "a file named -");
    for (const std::string& name : {std::string("-"), std::string("/dev/stdout")}) {
        int page = 0;
        {
            // The current folder is the scratch folder, where a real file named "-" exists. With
            // standard output closed, "-" must still pass to page 107 with no box: no overwrite
            // question about that file and no removal.
            const tk_dir_changer in_scratch(rig.scratch.path());
            const started_stream closed(1, nullptr);
            fill_files(rig, src, name);
            rig.boxes.boxes.clear();
            rig.click(QWizard::NextButton);
            page = rig.current();
        }
        EXPECT_EQ(page, 107) << name;
        EXPECT_TRUE(rig.boxes.boxes.empty()) << name;
        // Back returns to the file page so the next name starts from page 104 again.
        rig.click(QWizard::BackButton);
    }
    EXPECT_EQ(read_file(rig.scratch.file("-")), "a file named -");
}

// Back copies the edits into the convertor as they are, even a missing source and an empty
// destination, and shows no box.
TEST_F(WizardFilePage, BackStoresWithoutChecking)
{
    fill_files(rig, rig.scratch.file("absent.pdf"), "");
    rig.click(QWizard::BackButton);
    EXPECT_EQ(rig.current(), 103);
    EXPECT_TRUE(rig.boxes.boxes.empty());
    EXPECT_EQ(rig.convertor->src, rig.scratch.file("absent.pdf"));
    EXPECT_EQ(rig.convertor->dest, "");
}

// The proposal keeps the old destination's folder and takes the source's name with the xml
// extension. Old scratch/old-name.xml plus source /elsewhere/report.pdf gives scratch/report.xml.
TEST_F(WizardFilePage, LeavingTheSourceEditProposesADestinationForANewSourceOnly)
{
    set_text(rig.files.get(), 1004, rig.scratch.file("old-name.xml"));
    set_text(rig.files.get(), 1003, "/elsewhere/report.pdf");
    leave_source_edit(rig.files.get());
    EXPECT_EQ(text_of(rig.files.get(), 1004), rig.scratch.file("report.xml"));

    // The same source again: the destination typed since then stands.
    set_text(rig.files.get(), 1004, "/kept/as/typed.xml");
    leave_source_edit(rig.files.get());
    EXPECT_EQ(text_of(rig.files.get(), 1004), "/kept/as/typed.xml");

    // Without a destination the proposal goes to the user's documents folder.
    set_text(rig.files.get(), 1004, "");
    set_text(rig.files.get(), 1003, "/elsewhere/summary.pdf");
    leave_source_edit(rig.files.get());
    // The expected path is built the same way the proposal is: tk_file_name of
    // tk_get_user_home_path with name "summary" and extension xml. When that path has no trailing
    // separator, its last part splits as the name and is replaced, as the file-name tests show.
    tk_file_name expected(tk_get_user_home_path());
    expected.name = "summary";
    expected.set_ext("xml");
    EXPECT_EQ(text_of(rig.files.get(), 1004), expected.get_full_name());

    // An empty source changes nothing.
    set_text(rig.files.get(), 1004, "/kept/as/typed.xml");
    set_text(rig.files.get(), 1003, "");
    leave_source_edit(rig.files.get());
    EXPECT_EQ(text_of(rig.files.get(), 1004), "/kept/as/typed.xml");
}

// The source edit gets focus by mouse and its text changes. Tabbing to the destination then
// proposes a name, which the user overwrites. Focusing the source again and clicking Next must not
// propose again, since the source text did not change. pump_events lets the queued click and focus
// events run.
TEST_F(WizardFilePage, ATypedDestinationSurvivesTheFocusPassingThroughTheSourceEdit)
{
    QLineEdit* src_edit = edit(rig.files.get(), 1003);
    src_edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(src_edit->hasFocus());
    src_edit->setText(QString::fromStdString(src));
    edit(rig.files.get(), 1004)->setFocus(Qt::TabFocusReason); // proposes for the new source
    const std::string typed = rig.scratch.file("custom-name.xml");
    set_text(rig.files.get(), 1004, typed);
    // A look at the source, then Next with the mouse.
    src_edit->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(rig.shell->button(QWizard::NextButton), Qt::LeftButton);
    pump_events(20);
    ASSERT_EQ(rig.current(), 107);
    EXPECT_EQ(rig.convertor->dest, typed);
    // Back shows it again, whatever the focus does on the way.
    rig.click(QWizard::BackButton);
    ASSERT_EQ(rig.current(), 104);
    src_edit->setFocus(Qt::MouseFocusReason);
    edit(rig.files.get(), 1005)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(text_of(rig.files.get(), 1004), typed);
    EXPECT_TRUE(rig.boxes.boxes.empty());
}

// A null name is refused with an internal-error exception instead of being read.
TEST_F(WizardFilePage, BeginEditDestRefusesANullName)
{
    EXPECT_THROW(rig.files->begin_edit_dest(nullptr), tk_mail_assertion);
}

// The stored password checks the box at activation. Unchecking disables the edit, and Back then
// stores an empty password, not the text still in the edit.
TEST_F(WizardFilePage, UncheckingThePasswordBoxClearsTheStoredPassword)
{
    rig.click(QWizard::BackButton);
    rig.convertor->password = "pw";
    rig.click(QWizard::NextButton);
    rig.files->control_as<QCheckBox>(1222)->click();
    EXPECT_FALSE(rig.files->control(1005)->isEnabled());
    rig.click(QWizard::BackButton);
    EXPECT_EQ(rig.convertor->password, "");
}

TEST_F(WizardFilePage, BrowseForTheSourceFillsItAndProposesTheDestination)
{
    set_text(rig.files.get(), 1003, src);
    set_text(rig.files.get(), 1004, dest);
    const std::string chosen = rig.scratch.file("picked.pdf");
    ASSERT_TRUE(write_test_pdf(chosen, 1));
    QString seen_title;
    QStringList seen_filters;
    QString seen_dir;
    QFileDialog::FileMode seen_mode = QFileDialog::AnyFile;
    // The answerer stands in for the dialog's run. It records how the dialog was set up and picks
    // the file as if the user had chosen it.
    file_dialog::answerer = [&](QFileDialog& d) {
        seen_title = d.windowTitle();
        seen_filters = d.nameFilters();
        seen_dir = d.directory().absolutePath();
        seen_mode = d.fileMode();
        d.selectFile(QString::fromStdString(chosen));
        return static_cast<int>(QDialog::Accepted);
    };
    rig.files->control_as<QAbstractButton>(1107)->click();
    // Reset right after use, because the lambda holds references to this test's locals and would
    // otherwise answer later dialogs.
    file_dialog::answerer = nullptr;
    EXPECT_EQ(seen_title.toStdString(), "Select PDF document to convert");
    ASSERT_EQ(seen_filters.size(), 2);
    EXPECT_TRUE(seen_filters[0].startsWith(QStringLiteral("PDF Files (.pdf)")));
    EXPECT_TRUE(seen_filters[0].endsWith(QStringLiteral("(*.pdf)")));
    // The dialog's directory comes back without a trailing separator, while get_folder ends in
    // one, hence the added "/".
    EXPECT_EQ(seen_dir.toStdString() + "/", tk_file_name(src).get_folder());
    EXPECT_EQ(seen_mode, QFileDialog::ExistingFile);
    EXPECT_EQ(text_of(rig.files.get(), 1003), chosen);
    // Browsing proposes a destination from the old destination's folder, scratch/doc.xml, giving
    // scratch/picked.xml.
    EXPECT_EQ(text_of(rig.files.get(), 1004), rig.scratch.file("picked.xml"));

    // Choosing the same document again still proposes.
    set_text(rig.files.get(), 1004, rig.scratch.file("typed.xml"));
    file_dialog::answerer = [&](QFileDialog& d) {
        d.selectFile(QString::fromStdString(chosen));
        return static_cast<int>(QDialog::Accepted);
    };
    rig.files->control_as<QAbstractButton>(1107)->click();
    file_dialog::answerer = nullptr;
    EXPECT_EQ(text_of(rig.files.get(), 1004), rig.scratch.file("picked.xml"));
}

TEST_F(WizardFilePage, BrowseCancelledLeavesTheEdits)
{
    set_text(rig.files.get(), 1003, src);
    set_text(rig.files.get(), 1004, dest);
    // Rejecting both dialogs, source (1107) and destination (1104), must leave both edits
    // untouched.
    file_dialog::answerer = [](QFileDialog&) { return static_cast<int>(QDialog::Rejected); };
    rig.files->control_as<QAbstractButton>(1107)->click();
    rig.files->control_as<QAbstractButton>(1104)->click();
    file_dialog::answerer = nullptr;
    EXPECT_EQ(text_of(rig.files.get(), 1003), src);
    EXPECT_EQ(text_of(rig.files.get(), 1004), dest);
}

TEST_F(WizardFilePage, BrowseForTheDestinationAddsTheExtensionWhereMissing)
{
    struct pick {
        std::string typed;
        std::string expected;
    };
    // Each pick pairs the name chosen in the dialog with the edit text expected. The last one
    // shows that an upper-case ".XML" is not taken as the extension, so ".xml" is added.
    const pick picks[] = {{"report", "report.xml"},
                          {"report.xml", "report.xml"},
                          {"report.xml.txt", "report.xml.txt"},
                          {"REPORT.XML", "REPORT.XML.xml"}};
    for (const pick& p : picks) {
        QString seen_title;
        bool confirms_overwrite = true;
        file_dialog::answerer = [&](QFileDialog& d) {
            seen_title = d.windowTitle();
            confirms_overwrite = !d.testOption(QFileDialog::DontConfirmOverwrite);
            d.selectFile(QString::fromStdString(rig.scratch.file(p.typed)));
            return static_cast<int>(QDialog::Accepted);
        };
        rig.files->control_as<QAbstractButton>(1104)->click();
        file_dialog::answerer = nullptr;
        EXPECT_EQ(seen_title.toStdString(), "Select the destination file");
        // The dialog does not ask about overwriting, since the page asks that question itself on
        // Next.
        EXPECT_FALSE(confirms_overwrite);
        EXPECT_EQ(text_of(rig.files.get(), 1004), rig.scratch.file(p.expected)) << p.typed;
    }
}

// The path "/tmp/some/report.final.pdf" splits at its last dot, giving the folder "/tmp/some/" and
// the name "report.final". An empty path falls back to the program's folder with no name. The save
// dialog keeps a dotted default extension and refuses a null one.
TEST(WizardFileDialog, InitialFolderAndNameComeFromThePath)
{
    const file_dialog_texts texts{{{"PDF Files (.pdf)", "*.pdf"}}, "t"};
    open_file_dialog from_path(nullptr, texts, "/tmp/some/report.final.pdf");
    EXPECT_EQ(from_path.initial_dir, "/tmp/some/");
    EXPECT_EQ(from_path.file_name, "report.final");
    open_file_dialog from_nothing(nullptr, texts, "");
    EXPECT_EQ(from_nothing.initial_dir, tk_get_module_dir());
    EXPECT_EQ(from_nothing.file_name, "");
    save_file_dialog dotted(nullptr, texts, "", ".xml");
    EXPECT_EQ(dotted.default_ext, ".xml");
    EXPECT_THROW(save_file_dialog(nullptr, texts, "", nullptr), tk_mail_assertion);
}

// The current folder is checked from inside the answerer, so during is the folder while the dialog
// runs. before is compared after run returns. A rejected dialog makes run return false, and the
// name is still taken from the given path.
TEST(WizardFileDialog, TheCurrentFolderIsTheInitialOneOnlyWhileTheDialogRuns)
{
    scratch_dir dir;
    const std::string before = tk_file_name(".").get_folder();
    std::string during;
    file_dialog::answerer = [&](QFileDialog&) {
        during = tk_file_name(".").get_folder();
        return static_cast<int>(QDialog::Rejected);
    };
    open_file_dialog dialog(nullptr, {{{"All", "*"}}, "t"}, dir.file("x.pdf"));
    EXPECT_FALSE(dialog.run());
    file_dialog::answerer = nullptr;
    EXPECT_EQ(during, dir.path() + "/");
    EXPECT_EQ(tk_file_name(".").get_folder(), before);
    EXPECT_EQ(dialog.file_name, "x");
}

namespace {

// SetUp fills the file page with a three-page PDF and a new destination but stays on page 104.
// Each test can then put values into the convertor before open_page activates the settings page.
class WizardSettingsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        src = rig.scratch.file("doc.pdf");
        ASSERT_TRUE(write_test_pdf(src, 3));
        rig.to_file_page();
        fill_files(rig, src, rig.scratch.file("doc.xml"));
    }
    void open_page()
    {
        rig.click(QWizard::NextButton);
        ASSERT_EQ(rig.current(), 107);
    }
    // Radio 1329 selects all pages and leaves page list edit 1003 disabled. Radio 1330 selects
    // listed pages and enables it.
    QRadioButton* radio(int id) { return rig.settings->control_as<QRadioButton>(id); }
    wizard_rig rig;
    std::string src;
};

} // namespace

// A stored page list opens with the listed-pages radio, and the edit is enabled holding the stored
// text.
TEST_F(WizardSettingsPage, StoredPageListOpensWithPagesSelected)
{
    rig.convertor->pages_text = "1,3,5-10";
    open_page();
    EXPECT_TRUE(radio(1330)->isChecked());
    EXPECT_FALSE(radio(1329)->isChecked());
    EXPECT_TRUE(rig.settings->control(1003)->isEnabled());
    EXPECT_EQ(text_of(rig.settings.get(), 1003), "1,3,5-10");
    EXPECT_EQ(rig.settings->title().toStdString(), "Step 2 of 3");
    EXPECT_EQ(rig.settings->subTitle().toStdString(), "Conversion settings");
}

TEST_F(WizardSettingsPage, EmptyPageListOpensWithAllAndTheTagsFilled)
{
    open_page();
    EXPECT_TRUE(radio(1329)->isChecked());
    EXPECT_FALSE(rig.settings->control(1003)->isEnabled());
    // Edits 1004 to 1009 show the convertor's tags for cell, column, line, page, paragraph and
    // row, in that order.
    const xml_tags& tags = rig.convertor->tags;
    EXPECT_EQ(text_of(rig.settings.get(), 1004), tags.cell);
    EXPECT_EQ(text_of(rig.settings.get(), 1005), tags.column);
    EXPECT_EQ(text_of(rig.settings.get(), 1006), tags.line);
    EXPECT_EQ(text_of(rig.settings.get(), 1007), tags.page);
    EXPECT_EQ(text_of(rig.settings.get(), 1008), tags.par);
    EXPECT_EQ(text_of(rig.settings.get(), 1009), tags.row);
}

// Next and Back both validate, so each click adds one box and neither leaves page 107.
TEST_F(WizardSettingsPage, InvalidPageListKeepsThePageOnNextAndOnBack)
{
    open_page();
    radio(1330)->click();
    EXPECT_TRUE(rig.settings->control(1003)->isEnabled());
    set_text(rig.settings.get(), 1003, "5-3");
    set_text(rig.settings.get(), 1005, "kolumn");
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 107);
    rig.click(QWizard::BackButton);
    EXPECT_EQ(rig.current(), 107);
    ASSERT_EQ(rig.boxes.boxes.size(), 2u);
    EXPECT_EQ(rig.boxes.boxes[0].text, "Invalid page range");
    EXPECT_EQ(rig.boxes.boxes[1].text, "Invalid page range");
    EXPECT_EQ(rig.boxes.boxes[0].caption, "Karvel 2.3 Error");
    // The rejected text is kept; no tag was taken over.
    EXPECT_EQ(rig.convertor->pages_text, "5-3");
    EXPECT_NE(rig.convertor->tags.column, "kolumn");
}

// The fields are taken over in order until the first bad one. The page list "2, 1" becomes {2, 1}
// in the order given, the empty cell tag is accepted, and column is taken. "bad tag", with its
// space, stops the rest, so row is not taken.
TEST_F(WizardSettingsPage, InvalidTagKeepsThePageAndTheValuesBeforeIt)
{
    open_page();
    radio(1330)->click();
    set_text(rig.settings.get(), 1003, "2, 1");
    set_text(rig.settings.get(), 1004, "");
    set_text(rig.settings.get(), 1005, "kolumn");
    set_text(rig.settings.get(), 1006, "bad tag");
    set_text(rig.settings.get(), 1009, "rij");
    rig.click(QWizard::BackButton);
    EXPECT_EQ(rig.current(), 107);
    rig.click(QWizard::NextButton);
    EXPECT_EQ(rig.current(), 107);
    ASSERT_EQ(rig.boxes.boxes.size(), 2u);
    EXPECT_EQ(rig.boxes.boxes[0].text,
              "XML tag is not valid. You can use only alphanumeric symbols \n(A-Z, a-z, 0-9) and underscore (_) "
              "to compose XML tags.");
    EXPECT_EQ(rig.boxes.boxes[1].text, rig.boxes.boxes[0].text);
    EXPECT_EQ(rig.convertor->page_list, (std::vector<unsigned>{2, 1}));
    EXPECT_EQ(rig.convertor->tags.cell, "");
    EXPECT_EQ(rig.convertor->tags.column, "kolumn");
    EXPECT_NE(rig.convertor->tags.row, "rij");
}

// Choosing all pages and leaving by Back empties both the stored text and the parsed list. The
// changed page tag is taken, and the table tag, which none of the tag edits filled by this page
// holds, stays as it was.
TEST_F(WizardSettingsPage, ValidValuesLeaveByBackAndAllEmptiesTheList)
{
    rig.convertor->pages_text = "1,3";
    const std::string table_before = rig.convertor->tags.table;
    open_page();
    radio(1329)->click();
    EXPECT_FALSE(rig.settings->control(1003)->isEnabled());
    set_text(rig.settings.get(), 1007, "blad");
    rig.click(QWizard::BackButton);
    EXPECT_EQ(rig.current(), 104);
    EXPECT_TRUE(rig.boxes.boxes.empty());
    EXPECT_EQ(rig.convertor->pages_text, "");
    EXPECT_TRUE(rig.convertor->page_list.empty());
    EXPECT_EQ(rig.convertor->tags.page, "blad");
    EXPECT_EQ(rig.convertor->tags.table, table_before);
    // The edit keeps its old text, disabled, at the next visit.
    rig.click(QWizard::NextButton);
    EXPECT_EQ(text_of(rig.settings.get(), 1003), "1,3");
    EXPECT_FALSE(rig.settings->control(1003)->isEnabled());
}

// Alt+H is pressed from the cell edit and must land on paragraph edit 1008 both times. The Help
// button's own text is "Help" here.
TEST_F(WizardSettingsPage, AltHReachesTheParagraphEdit)
{
    open_page();
    EXPECT_EQ(rig.shell->button(QWizard::HelpButton)->text().toStdString(), "Help");
    QWidget* par_edit = rig.settings->control(1008);
    rig.settings->control(1004)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(rig.settings->control(1004)->hasFocus());
    // Pressed twice: a key shared with another control would move the focus on.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::AltModifier);
        EXPECT_TRUE(par_edit->hasFocus()) << i;
    }
}

// Help on the settings page opens topic 1016. After Back, Help on the file page opens 1013, so
// each click records one URL for the page then shown.
TEST_F(WizardSettingsPage, HelpOpensItsTopic)
{
    const help_file_guard help(true);
    open_page();
    rig.click(QWizard::HelpButton);
    rig.click(QWizard::BackButton);
    rig.click(QWizard::HelpButton);
    ASSERT_EQ(rig.urls.urls.size(), 2u);
    EXPECT_EQ(rig.urls.urls[0].fragment().toStdString(), "1016");
    EXPECT_EQ(rig.urls.urls[1].fragment().toStdString(), "1013");
}
