/*
 * Implements the wizard tests' helpers: recorders that install themselves in the shell's static
 * box_answerer and url_opener hooks and clear them when destroyed, event pumping with short
 * sleeps, a help file guarded by a file lock, temporary redirection of fd 1 or 2, a PDF writer,
 * and a rig that builds the shell and its five pages. The rig's destructor body frees the pages
 * and shell first, so its recorder members, destroyed afterwards, still answer any box shown
 * during teardown.
 */
#include "wizard_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "pdf_writer.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include "platform/plat_output_file.h"

box_recorder::box_recorder()
{
    // The lambda captures this, so only the latest recorder is hooked and it must outlive every
    // box shown meanwhile. Queued answers are used first; with the queue empty a box offering No
    // gets No, otherwise Ok. For example, answers {Yes} and two Yes/No questions give Yes, then
    // No.
    wizard_shell::box_answerer = [this](QMessageBox& box) {
        shown_box shown;
        shown.caption = box.windowTitle().toStdString();
        shown.text = box.text().toStdString();
        shown.icon = box.icon();
        shown.has_owner = box.parentWidget() != nullptr;
        // exists() is checked first so instance() is reached only while a shell singleton exists.
        shown.owned_by_shell = tk_singleton<wizard_shell>::exists() &&
                               box.parentWidget() == &tk_singleton<wizard_shell>::instance();
        // The default button is turned back into its standard-button value, or 0 when there is
        // none.
        shown.default_button = box.defaultButton() != nullptr ? box.standardButton(box.defaultButton()) : 0;
        shown.on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
        boxes.push_back(shown);
        int answer = QMessageBox::Ok;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        } else if (box.standardButtons() & QMessageBox::No) {
            answer = QMessageBox::No;
        }
        return answer;
    };
}

box_recorder::~box_recorder()
{
    wizard_shell::box_answerer = nullptr;
}

url_recorder::url_recorder()
{
    wizard_shell::url_opener = [this](const QUrl& url) { urls.push_back(url); };
}

url_recorder::~url_recorder()
{
    wizard_shell::url_opener = nullptr;
}

void pump_events(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // A do-while always makes at least one pass, even for zero milliseconds.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (timer.elapsed() < milliseconds);
}

bool wait_for(const std::function<bool()>& condition, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the timeout, so it returns true at once if it already holds,
    // and a slow condition can overrun the limit.
    while (!condition()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

help_file_guard::help_file_guard(bool present) : path(wizard_shell::help_file_name())
{
    const std::string lock = path + ".lock";
    // The lock serialises tests in separate processes; if it cannot be opened the test goes on
    // unlocked.
    lock_fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    if (lock_fd >= 0)
        flock(lock_fd, LOCK_EX);
    if (present)
        write_file(path, "<html><body><h1 id=\"1013\">Files</h1><h1 id=\"1016\">Settings</h1></body></html>\n");
    else
        unlink(path.c_str());
}

help_file_guard::~help_file_guard()
{
    // The file is removed before the lock is released, so the next waiter never sees this test's
    // copy.
    unlink(path.c_str());
    if (lock_fd >= 0) {
        flock(lock_fd, LOCK_UN);
        close(lock_fd);
    }
}

started_stream::started_stream(int fd, const char* path) : fd_(fd), saved_(dup(fd))
{
    // Pending output is flushed so it reaches the original target, not the replacement.
    std::fflush(fd == 1 ? stdout : stderr);
    if (path != nullptr) {
        const int file = open(path, O_WRONLY);
        dup2(file, fd);
        close(file);
    } else {
        // With a null path the descriptor stays closed, as if the program started without that
        // stream.
        close(fd);
    }
    plat_note_standard_streams();
}

started_stream::~started_stream()
{
    // What failed to reach the stream meanwhile is dropped.
    std::FILE* stream = fd_ == 1 ? stdout : stderr;
    __fpurge(stream);
    // Writes to a closed descriptor may have set the error flag; then the saved duplicate restores
    // the descriptor and is closed.
    std::clearerr(stream);
    dup2(saved_, fd_);
    close(saved_);
    plat_note_standard_streams();
}

bool write_test_pdf(const std::string& path, int pages)
{
    pdf_writer writer;
    for (int i = 1; i <= pages; ++i)
        writer.add_page("BT /Helvetica 12 Tf 72 700 Td (Page " + std::to_string(i) + " of the wizard test) Tj ET\n");
    return writer.save(path);
}

wizard_rig::wizard_rig()
{
    // Each test keeps its stored settings in its own folder.
    setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    handler = std::make_unique<error_handler>();
    convertor = std::make_unique<karvel_convertor>();
    shell = std::make_unique<wizard_shell>("Karvel 2.3", 501, 311, 312);
    welcome = std::make_unique<welcome_page>();
    files = std::make_unique<sel_file_page>();
    files->set_header(QStringLiteral("Step 1 of 3"), QStringLiteral("Select files"));
    settings = std::make_unique<settings_page>();
    settings->set_header(QStringLiteral("Step 2 of 3"), QStringLiteral("Conversion settings"));
    progress = std::make_unique<progress_page>();
    finish = std::make_unique<finish_page>();
    shell->add_page(welcome.get());
    shell->add_page(files.get());
    shell->add_page(settings.get());
    shell->add_page(progress.get());
    shell->add_page(finish.get());
}

wizard_rig::~wizard_rig()
{
    shell->hide();
    // The worker is ended while the pages still exist; objects are then freed in reverse order of
    // creation.
    progress->end_worker();
    finish.reset();
    progress.reset();
    settings.reset();
    files.reset();
    welcome.reset();
    shell.reset();
    convertor.reset();
    handler.reset();
}

void wizard_rig::show()
{
    shell->show();
    // Pumping lets the show and the first page's events run before the test inspects the wizard.
    pump_events(30);
}

void wizard_rig::click(QWizard::WizardButton which)
{
    shell->button(which)->click();
    pump_events(20);
}

void wizard_rig::to_file_page()
{
    show();
    click(QWizard::NextButton);
}
