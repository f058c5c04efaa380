// Message boxes: the seam's answer, and the real modal box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "testing.h"
#include "win16_fixture.h"

namespace {

TEST(MessageBoxes, TheSeamReceivesEverythingAndAnswers) {
    HWND main = win16test::createWindow("BoxOwner");
    struct Call {
        HWND owner;
        std::string text, caption;
        UINT type;
    } call{};
    win16::setMessageBoxHandler([&](HWND owner, const std::string& text, const std::string& caption, UINT type) {
        call = {owner, text, caption, type};
        return IDNO;
    });
    EXPECT_EQ(MessageBox(main, "Call DL1ABC really delete ?", "WARNING", MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL), IDNO);
    EXPECT_EQ(call.owner, main);
    EXPECT_EQ(call.text, "Call DL1ABC really delete ?");
    EXPECT_EQ(call.caption, "WARNING");
    EXPECT_EQ(call.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL));
    win16::setMessageBoxHandler({});
}

// Answers the real box once it is up, and notes what it showed.
struct Answer {
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    int buttons = 0;
};

void answerWith(QMessageBox::StandardButton button, Answer* seen) {
    QTimer::singleShot(50, [button, seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            *seen = {box->text(), box->windowTitle(), box->icon(), box->windowModality(),
                     static_cast<int>(box->buttons().size())};
            box->button(button)->click();
            return;
        }
        answerWith(button, seen);
    });
}

TEST(MessageBoxes, TheRealBoxIsModalAndReturnsTheButtonPressed) {
    HWND main = win16test::createWindow("RealOwner");
    Answer seen;
    answerWith(QMessageBox::Yes, &seen);
    EXPECT_EQ(MessageBox(main, "Really?", "WARNING", MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL), IDYES);
    EXPECT_EQ(seen.text, "Really?");
    EXPECT_EQ(seen.title, "WARNING");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal) << "system-modal blocks the whole program";
    EXPECT_EQ(seen.buttons, 2);

    answerWith(QMessageBox::Ok, &seen);
    EXPECT_EQ(MessageBox(nullptr, "Database not found !", "-- ERROR --", MB_OK | MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, 1);
    answerWith(QMessageBox::Ok, &seen);
    MessageBox(nullptr, "Entry not found !", "-- INFO --", MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
}

TEST(MessageBoxes, OtherWindowsKeepWorkingUnderAnApplicationModalBox) {
    win16test::Recorder rec;
    HWND main = win16test::createWindow("Busy", &rec);
    win16::pumpMessages();
    rec.clear();
    Answer seen;
    PostMessage(main, WM_USER + 3, 0, 0);
    answerWith(QMessageBox::Ok, &seen);
    MessageBox(main, "Wait", "Box", MB_OK);
    EXPECT_TRUE(rec.saw(WM_USER + 3)) << "the box's own loop dispatched the posted message";
}

// Keys in a real box: Escape is Cancel where there is one and OK where that is all, and nothing
// in a box that asks Yes or No. When the box closes the focus is where it was, and nobody is
// told of a focus that never moved as far as the window is concerned.
TEST(MessageBoxes, EscapeAnswersOnlyWhereTheBoxOffersAWayOutAndTheFocusComesBack) {
    win16test::Recorder rec;
    HWND main = win16test::createWindow("FocusKeeper", &rec);
    HWND field = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24, main,
                              reinterpret_cast<HMENU>(121), win16::testInstance(), nullptr);
    SetFocus(field);
    win16::pumpMessages();
    struct Case {
        UINT type;
        std::vector<int> keys;
        int answer;
    };
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL, {VK_ESCAPE, 'Y'}, IDYES},  // Escape left it open
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {VK_ESCAPE, VK_RETURN}, IDIGNORE},
        {MB_OK | MB_ICONEXCLAMATION, {VK_ESCAPE}, IDOK},
        {MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
        {MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
    };
    for (const Case& c : cases) {
        rec.clear();
        win16::pressKeysInNextMessageBox(c.keys);
        EXPECT_EQ(MessageBox(c.type & MB_SYSTEMMODAL ? main : nullptr, "Question", "Box", c.type), c.answer) << c.type;
        win16::pumpMessages();
        EXPECT_EQ(GetFocus(), field) << c.type;
        EXPECT_EQ(QApplication::focusWidget(), win16::widgetOf(field)) << c.type;
        EXPECT_FALSE(rec.saw(WM_COMMAND)) << "no focus notification for the focus given back";
    }
}

}  // namespace
