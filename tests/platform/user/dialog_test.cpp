// The dialog manager on small templates of the test's own: building, geometry, the modal
// loop, the keys and the edit field.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/modules.h"
#include "platform/user/dialog.h"
#include "platform/user/task.h"
#include "platform/user/window_view.h"
#include "tests/platform/user/fixture.h"
#include "tests/support/json.h"
#include "tests/support/res_builder.h"

using namespace user_test;
using platform::ui::DialogControl;
using platform::ui::DialogInput;
using test_support::parse_json;

namespace {

// With this bit in its style a dialog takes its template position from the corner of the screen
// and not from its owner's client area. PLAIN uses it: its (10,20) units land at pixel (20,40)
// although it has an owner.
constexpr DWORD kAbsAlign = 0x01;
// A template can name a predefined control class by number: an 0xFFFF word, then one of these, in
// place of a class name string.
constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kListBox = 0x83;

// One control of a template under construction. The position and size are in dialog units,
// relative to the dialog's client area; the geometry test expects two pixels for each unit both
// ways.
struct Item {
    WORD atom;
    DWORD style;
    INT16 x, y, cx, cy;
    INT16 id;
    std::string text;
};

// A classic dialog template, as the resource compiler writes one.
std::vector<unsigned char> dialog_template(DWORD style, INT16 x, INT16 y, INT16 cx, INT16 cy,
                                           const std::string& caption,
                                           const std::vector<Item>& items) {
    std::vector<unsigned char> out;
    // Every field goes through here, low byte first, so the layout does not depend on the host's
    // byte order or on struct padding.
    auto word = [&out](WORD w) {
        out.push_back(static_cast<unsigned char>(w));
        out.push_back(static_cast<unsigned char>(w >> 8));
    };
    auto dword = [&](DWORD d) {
        word(static_cast<WORD>(d));
        word(static_cast<WORD>(d >> 16));
    };
    // Template strings are 16-bit characters with a zero word at the end. The cast to unsigned
    // char keeps a byte such as 0xE9 from being sign-extended to 0xFFE9.
    auto sz = [&](const std::string& s) {
        for (char c : s) {
            word(static_cast<unsigned char>(c));
        }
        word(0);
    };
    dword(style);
    dword(0);
    // The count must match the items written below, because a reader has nothing else to tell it
    // where the controls end.
    word(static_cast<WORD>(items.size()));
    for (INT16 v : {x, y, cx, cy}) {
        word(static_cast<WORD>(v));
    }
    word(0);  // no menu
    word(0);  // the standard class
    sz(caption);
    for (const Item& i : items) {
        // Each item header has to start on a 4-byte boundary, counted from the start of the
        // template. In TEST the "Go" item is 30 bytes long and ends at offset 170, so two zero
        // bytes put "Cancel" at 172. Nothing is padded after the last item.
        while (out.size() % 4) {
            out.push_back(0);
        }
        // Each control is a visible child whatever its entry says, so the item tables give only
        // the styles that differ.
        dword(i.style | WS_CHILD | WS_VISIBLE);
        dword(0);
        for (INT16 v : {i.x, i.y, i.cx, i.cy, i.id}) {
            word(static_cast<WORD>(v));
        }
        word(0xFFFF);
        word(i.atom);
        sz(i.text);
        // A zero length for the creation data. It is part of the item even when there is none, and
        // the next item is aligned after it.
        word(0);
    }
    return out;
}

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// The tests rely on this order and these ids. The label is index 0 and has no WS_TABSTOP, so the
// edit field (id 10, index 1) is the first tab stop; 30 is the default button. No control has the
// id IDOK, yet pressing IDOK still sends a command that can end the dialog.
const std::vector<Item> kTestItems = {
    {kStatic, SS_LEFT, 4, 4, 40, 8, -1, "&Name"},
    {kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 4, 14, 90, 12, 10, "start"},
    {kButton, BS_PUSHBUTTON | WS_TABSTOP, 4, 30, 30, 14, 20, "Apply"},
    {kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 30, 30, 14, 30, "Go"},
    {kButton, BS_PUSHBUTTON | WS_TABSTOP, 70, 30, 28, 14, IDCANCEL, "Cancel"},
};

// What the current test wants its dialog procedure to do. A dialog procedure is a plain function
// pointer and cannot carry captures, so TestDlgProc forwards to this global.
std::function<BOOL(HWND, UINT, WPARAM, LPARAM)> g_dlg;
std::vector<Received> g_dlg_received;

// Records the message before handing it on, so a message is on the list even when its handler ends
// the dialog or opens another one. Without a handler it answers FALSE, which leaves the message to
// the default handling.
BOOL CALLBACK TestDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    g_dlg_received.push_back({h, m, w, l});
    return g_dlg ? g_dlg(h, m, w, l) : FALSE;
}

// Registers a program whose image holds the test templates, creates an owner window and installs a
// display that plays the user. A test sets g_dlg and the steps first and then calls run(), which
// returns only when the dialog has ended; whatever happens in between comes from those two.
// Afterwards it checks the result, the events and g_dlg_received.
class DialogTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        // These are globals and outlive a test, so what the previous one left is dropped before
        // any window exists.
        g_dlg = nullptr;
        g_dlg_received.clear();
        test_support::ResBuilder b;
        using platform::resources::ResId;
        b.resource(ResId::of(5), ResId::of(std::string("TEST")),
                   dialog_template(kDialogStyle, 10, 20, 100, 50, "Test", kTestItems));
        // PLAIN differs from TEST where it matters: no caption or frame, a position on the screen,
        // the edit field at index 0, and no default button.
        b.resource(
            ResId::of(5), ResId::of(std::string("PLAIN")),
            dialog_template(WS_POPUP | kAbsAlign, 10, 20, 100, 50, "",
                            {{kEdit, WS_TABSTOP, 0, 0, 50, 12, 10, ""},
                             {kButton, BS_PUSHBUTTON | WS_TABSTOP, 0, 20, 30, 14, 20, "Push"}}));
        // A control of a class known only by a number, though that number names the
        // dialog class itself; and a dialog with no controls at all.
        b.resource(ResId::of(5), ResId::of(std::string("NUMBERED")),
                   dialog_template(kDialogStyle, 0, 0, 50, 50, "",
                                   {{0x8002, 0, 0, 0, 10, 10, 5, ""},
                                    {kButton, 0, 0, 20, 10, 10, IDOK, "OK"}}));
        b.resource(ResId::of(5), ResId::of(std::string("EMPTY")),
                   dialog_template(kDialogStyle, 0, 0, 50, 50, "", {}));
        // The list box comes second, after a button that can be built, so the failure is met with
        // part of the dialog's controls already dealt with.
        b.resource(ResId::of(5), ResId::of(std::string("ODD")),
                   dialog_template(kDialogStyle, 0, 0, 50, 50, "",
                                   {{kButton, 0, 0, 0, 10, 10, IDOK, "OK"},
                                    {kListBox, 0, 0, 0, 10, 10, 5, ""}}));
        // The image is kept in a member because register_program is given a pointer into it; the
        // bytes stay in place for the whole test.
        image_ = b.build();
        inst_ = platform::modules::register_program("TEST", "C:\\TEST.EXE", image_.data(),
                                                    image_.size());
        register_class("Owner");
        // The one-pixel border puts the client area at (51,61), the origin from which the geometry
        // test counts.
        owner_ = create("Owner", WS_POPUP | WS_BORDER, 0, "", 50, 60, 300, 200);
        display_ = &install_recording_display();
    }
    void TearDown() override {
        // The handler often captures locals of the test body by reference, and those are gone by
        // now. It is cleared before the base class tears down, so a late message finds no handler.
        g_dlg = nullptr;
        UserTest::TearDown();
    }

    // Modal: nothing after the call runs until the dialog has ended. The result is the value given
    // to EndDialog, -1 if the dialog could not be built, or 0 if a quit or the end of the task
    // stopped it.
    INT16 run(const char* name = "TEST") { return DialogBox(inst_, name, owner_, TestDlgProc); }

    // The user acts on each wait: the steps are taken in turn; with none left, no input.
    void steps(std::vector<std::function<void(DialogInput&)>> s) {
        // Replaces any steps left over. They are used up as they run, so a test that loops has to
        // set them again for each dialog.
        steps_ = std::move(s);
        display_->on_dialog = [this](DialogInput& d) {
            if (steps_.empty()) {
                // False tells the dialog manager that no input will come, and it then ends the
                // task. A test that forgets to end its dialog therefore gets an "endtask" event
                // and the result 0 instead of a hang.
                return false;
            }
            // The step is copied and taken off the list before it runs. A step may open a nested
            // dialog whose waits come back into this function; were it still at the front, the
            // inner dialog would run it again.
            auto step = steps_.front();
            steps_.erase(steps_.begin());
            step(d);
            return true;
        };
    }

    // Reduces the recorded events to their "ev" names, in order, so a test can compare the whole
    // sequence and also catch an event that should not be there.
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            out.push_back(parse_json(e)["ev"].string);
        }
        return out;
    }

    HINSTANCE inst_ = 0;
    HWND owner_ = 0;
    RecordingDisplay* display_ = nullptr;
    std::vector<unsigned char> image_;
    std::vector<std::function<void(DialogInput&)>> steps_;
};

using Kinds = std::vector<std::string>;

// DialogInput takes indices for focus and text but ids for press(), so tests translate here. The
// label's own id is -1, which is looked up like any other and gives 0 in TEST; a result of -1
// means no such control.
int index_of(DialogInput& d, INT16 id) {
    const auto all = d.controls();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST_F(DialogTest, BuildsTheTemplateInDialogUnitsAroundItsClientArea) {
    std::vector<DialogControl> controls;
    RECT rect{}, client{};
    HWND dlg = 0;
    g_dlg = [&](HWND h, UINT m, WPARAM, LPARAM) -> BOOL {
        if (m == WM_INITDIALOG) {
            // The same handler serves both runs below, so dlg is replaced by the second dialog
            // before its step calls EndDialog.
            dlg = h;
        }
        return FALSE;
    };
    steps({[&](DialogInput& d) {
        controls = d.controls();
        rect = d.rect();
        client = d.client_rect();
        // The handler ignores the command, so even Cancel does not close the dialog by itself; the
        // result has to be the 5 from EndDialog.
        d.press(IDCANCEL);
        EndDialog(dlg, 5);
    }});
    EXPECT_EQ(run(), 5);

    // Owner's client area at (51,61); the template's (10,20) is (20,40) pixels from it and
    // its 100x50 units are the 200x100 client area, inside a 4-pixel frame and a caption.
    EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int>{67, 78, 275, 205}));
    // Left is 51 + 20 = 71 and top 61 + 40 = 101. The outer rectangle above lies 4 pixels outside
    // on the left, right and bottom, and 23 at the top: the frame plus 19 for the caption.
    EXPECT_EQ((std::vector<int>{client.left, client.top, client.right, client.bottom}),
              (std::vector<int>{71, 101, 271, 201}));
    ASSERT_EQ(controls.size(), 5u);
    const RECT& edit = controls[1].rect;
    // The edit field's units (4,14) and 90x12 double to (8,28) and 180x24, counted from the client
    // corner (71,101): 71 + 8 = 79, 101 + 28 = 129. The rectangle is in screen coordinates.
    EXPECT_EQ((std::vector<int>{edit.left, edit.top, edit.right, edit.bottom}),
              (std::vector<int>{79, 129, 259, 153}));
    using K = DialogControl::Kind;
    std::vector<K> kinds;
    for (const auto& c : controls) {
        kinds.push_back(c.kind);
    }
    EXPECT_EQ(kinds, (std::vector<K>{K::text, K::edit, K::push_button, K::default_button,
                                     K::push_button}));
    EXPECT_EQ(controls[1].text, "start");

    // Without a caption or a frame, and placed on the screen itself.
    steps({[&](DialogInput& d) {
        rect = d.rect();
        EndDialog(dlg, 1);
    }});
    EXPECT_EQ(run("PLAIN"), 1);
    EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int>{20, 40, 220, 140}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
}

// Ends the dialog with the id of the command it gets, as a dialog procedure does.
BOOL end_on_command(HWND h, UINT m, WPARAM w, LPARAM) {
    // Id 10 is the edit field, whose change notice is a WM_COMMAND too. Without this exception,
    // typing into the field would end the dialog with the result 10.
    if (m == WM_COMMAND && w != 10) {
        EndDialog(h, static_cast<INT16>(w));
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogTest, InitDialogGetsTheFirstTabStopAndTrueGivesItTheFocus) {
    for (BOOL answer : {TRUE, FALSE}) {
        SCOPED_TRACE(answer);
        events.clear();
        g_dlg_received.clear();
        HWND first = 0;
        g_dlg = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
            if (m == WM_INITDIALOG) {
                first = GetDlgItem(h, 10);
                // The wParam carries the window that would get the focus: the edit field, since
                // the label before it is not a tab stop. The procedure's answer then decides
                // whether it does.
                EXPECT_EQ(w, first);
                EXPECT_EQ(l, 0);
                return answer;
            }
            return end_on_command(h, m, w, l);
        };
        steps({[](DialogInput& d) { d.press(30); }});
        EXPECT_EQ(run(), 30);
        ASSERT_FALSE(g_dlg_received.empty());
        EXPECT_EQ(g_dlg_received[0].msg, WM_INITDIALOG);
        auto shown = parse_json(events[0]);
        ASSERT_EQ(shown["ev"].string, "dialog");
        EXPECT_EQ(shown["caption"].string, "Test");
        if (answer) {
            EXPECT_EQ(shown["focus"].integer(), 10);
        } else {
            // After FALSE the dialog manager leaves the focus alone, and as this procedure sets
            // none, the event reports null.
            EXPECT_TRUE(shown["focus"].is_null());
        }
        // The initial focus is part of the dialog event, not an event of its own.
        EXPECT_EQ(kinds(), (Kinds{"dialog", "dialog-command", "dialog-end"}));
        EXPECT_EQ(events.back(), R"({"ev":"dialog-end","template":"TEST","result":30})");
        EXPECT_FALSE(IsWindow(first));  // destroyed with the dialog
    }
}

// The first control with the focus is named too: its id, not null. Indices the display
// gives that name no control do nothing.
TEST_F(DialogTest, TheFirstControlsFocusIsNamedAndIndicesPastTheControlsDoNothing) {
    g_dlg = [](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
        return m == WM_INITDIALOG ? TRUE : end_on_command(h, m, w, l);
    };
    steps({[](DialogInput& d) {
        // Indices run from 0 to size - 1, so for the two controls of PLAIN this is 2, the first
        // one out of range.
        const int past = static_cast<int>(d.controls().size());
        d.set_focus(past);
        d.replace_text(past, "x");
        d.set_focus(-1);
        d.press(20);
    }});
    EXPECT_EQ(run("PLAIN"), 20);
    auto shown = parse_json(events[0]);
    ASSERT_EQ(shown["ev"].string, "dialog");
    EXPECT_EQ(shown["focus"].integer(), 10);
    // A call that had taken effect would have added a "focus" or "dialog-input" event to this
    // list.
    EXPECT_EQ(kinds(), (Kinds{"dialog", "dialog-command", "dialog-end"}));
}

// A dialog without an owner runs as one with; one its procedure ends while it starts is
// never shown, so no "dialog" event tells of it.
TEST_F(DialogTest, NoOwnerIsFineAndADialogEndedAtItsStartIsNeverShown) {
    g_dlg = [](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL { return end_on_command(h, m, w, l); };
    steps({[](DialogInput& d) { d.press(20); }});
    // PLAIN counts its position from the screen, so it needs no owner to be placed.
    EXPECT_EQ(DialogBox(inst_, "PLAIN", 0, TestDlgProc), 20);
    EXPECT_EQ(kinds(), (Kinds{"dialog", "dialog-command", "dialog-end"}));
    events.clear();
    g_dlg = [](HWND h, UINT m, WPARAM, LPARAM) -> BOOL {
        if (m == WM_INITDIALOG) {
            EndDialog(h, 7);
        }
        return FALSE;
    };
    // No steps are left here, which does no harm: the procedure ends the dialog during
    // WM_INITDIALOG, before the display would be asked for input.
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(kinds(), (Kinds{"dialog-end"}));
}

TEST_F(DialogTest, EnterPressesTheFocusedButtonOrTheDefaultOneAndEscCancels) {
    struct Case {
        const char* name;
        INT16 focus_id;  // 0: no control has the focus
        UINT vk;
        INT16 command;
        const char* dialog = "TEST";
    };
    // Enter gives the focused button's id, or else the default button's: with the focus in the
    // edit field, on the label or nowhere that is 30. PLAIN has no default button, so Enter there
    // gives IDOK though no control has that id. Esc gives IDCANCEL whatever has the focus, and a
    // key without a command gives 0.
    const Case cases[] = {
        {"edit focused", 10, VK_RETURN, 30},
        {"push button focused", 20, VK_RETURN, 20},
        {"cancel focused", IDCANCEL, VK_RETURN, IDCANCEL},
        {"default button focused", 30, VK_RETURN, 30},
        {"nothing focused", 0, VK_RETURN, 30},
        {"label focused", -1, VK_RETURN, 30},
        {"escape in the edit", 10, VK_ESCAPE, IDCANCEL},
        {"escape on a button", 20, VK_ESCAPE, IDCANCEL},
        {"another key", 10, 'A', 0},
        {"no default button", 10, VK_RETURN, IDOK, "PLAIN"},
        {"no default button, Esc", 10, VK_ESCAPE, IDCANCEL, "PLAIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects this value, so a step that never ran cannot pass for a result.
        INT16 seen = -99;
        g_dlg = end_on_command;
        steps({[&](DialogInput& d) {
            d.set_focus(c.focus_id == 0 ? -1 : index_of(d, c.focus_id));
            if (c.focus_id == 0) {
                // An index of -1 does nothing in set_focus, so the focus has to be cleared through
                // SetFocus.
                SetFocus(0);
                EXPECT_EQ(d.focus(), -1);
            }
            // key_command only tells which command the key stands for. It does not send it, so the
            // dialog is still open and needs the press below to end.
            seen = d.key_command(c.vk);
            d.press(IDOK);
        }});
        EXPECT_EQ(run(c.dialog), IDOK);
        EXPECT_EQ(seen, c.command);
    }
}

TEST_F(DialogTest, TheUsersActionsSendTheirMessagesAndEvents) {
    HWND edit = 0;
    g_dlg = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
        if (m == WM_INITDIALOG) {
            edit = GetDlgItem(h, 10);
            return TRUE;
        }
        return end_on_command(h, m, w, l);
    };
    // The procedure's TRUE put the focus on the edit field, so moving it to button 20 is a real
    // change and gives an event. Replacing the text of a button gives none, which the count of
    // five events confirms.
    steps({[](DialogInput& d) { d.set_focus(index_of(d, 20)); },
           [](DialogInput& d) { d.replace_text(index_of(d, 10), "typed \xE9"); },
           [](DialogInput& d) { d.replace_text(index_of(d, 20), "not an edit field"); },
           [](DialogInput& d) { d.press(20); }});
    EXPECT_EQ(run(), 20);
    EXPECT_EQ(events[1], R"({"ev":"focus","id":20})");
    // The field holds the single byte 0xE9; the event is JSON and carries the same letter as
    // UTF-8, the two bytes C3 A9.
    EXPECT_EQ(events[2], "{\"ev\":\"dialog-input\",\"id\":10,\"text\":\"typed \xC3\xA9\"}");
    EXPECT_EQ(events[3], R"({"ev":"dialog-command","id":20})");
    EXPECT_EQ(events.size(), 5u);

    // The edit field told its dialog of the change; the button's command names it.
    std::vector<Received> commands;
    for (const Received& r : g_dlg_received) {
        if (r.msg == WM_COMMAND) {
            commands.push_back(r);
        }
    }
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].wparam, 10);
    // The low word of lParam is the control's window and the high word the notice code, while
    // wParam holds the id.
    EXPECT_EQ(commands[0].lparam, MAKELONG(edit, EN_CHANGE));
    EXPECT_EQ(commands[1].wparam, 20);
    EXPECT_EQ(HIWORD(commands[1].lparam), BN_CLICKED);
    EXPECT_NE(LOWORD(commands[1].lparam), 0);
}

TEST_F(DialogTest, CloseBecomesCancelUnlessTheDialogHandlesIt) {
    for (bool handles_close : {false, true}) {
        SCOPED_TRACE(handles_close);
        events.clear();
        g_dlg = [handles_close](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
            if (m == WM_CLOSE && handles_close) {
                EndDialog(h, 77);
                return TRUE;
            }
            return end_on_command(h, m, w, l);
        };
        // This single step is enough in both cases. The posted Cancel is dispatched before the
        // display is asked again; otherwise the empty list would end the task and the result would
        // be 0.
        steps({[](DialogInput& d) { d.close(); }});
        EXPECT_EQ(run(), handles_close ? 77 : IDCANCEL);
        // The event tells of the user's action and comes whether or not the procedure handles
        // WM_CLOSE. The Cancel that follows from it was posted, not pressed, so no
        // "dialog-command" appears.
        EXPECT_EQ(events[1], R"({"ev":"dialog-close"})");
        // DefDlgProc posts the Cancel command, which the modal loop then dispatches.
        const Kinds expected = handles_close
                                   ? Kinds{"dialog", "dialog-close", "dialog-end"}
                                   : Kinds{"dialog", "dialog-close", "post", "dialog-end"};
        EXPECT_EQ(kinds(), expected);
        EXPECT_TRUE(IsWindow(owner_));  // Close ends the dialog, never its owner
    }
}

TEST_F(DialogTest, PostedMessagesReachTheirWindowsWhileTheDialogIsOpen) {
    HWND other = create("Owner");
    g_handler = [](HWND h, UINT m, WPARAM w, LPARAM l) {
        // The test's own message is answered here; all others still need DefWindowProc to behave
        // as window messages should.
        return m == WM_USER + 1 ? LRESULT{0} : DefWindowProc(h, m, w, l);
    };
    g_dlg = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
        if (m == WM_INITDIALOG) {
            // Posted to another window first and to the dialog second. The dialog's message ends
            // it, so the other one is seen in time only if the modal loop dispatches for every
            // window and keeps the order.
            PostMessage(other, WM_USER + 1, 5, 6);
            PostMessage(h, WM_USER + 2, 0, 0);
            return TRUE;
        }
        if (m == WM_USER + 2) {
            // The other window's message came first, and nobody was asked yet.
            const std::vector<Received> expected{{other, WM_USER + 1, 5, 6}};
            EXPECT_EQ(received({WM_USER + 1}), expected);
            EXPECT_EQ(display_->dialog_waits, 0);
            EndDialog(h, 9);
            return TRUE;
        }
        return end_on_command(h, m, w, l);
    };
    EXPECT_EQ(run(), 9);
    EXPECT_EQ(display_->dialog_waits, 0);
    // Both posts come before "dialog" because WM_INITDIALOG is sent before the dialog is shown.
    EXPECT_EQ(kinds(), (Kinds{"post", "post", "dialog", "dialog-end"}));
}

TEST_F(DialogTest, QuitAndTheEndOfTheTaskEndTheDialog) {
    // WM_QUIT ends the dialog and stays queued for the program's own loop.
    g_dlg = [](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
        if (m == WM_COMMAND && w == 20) {
            // The procedure does not call EndDialog, so the 0 returned by run() comes from the
            // quit alone; the exit code 3 belongs to the program's loop.
            PostQuitMessage(3);
            return TRUE;
        }
        return end_on_command(h, m, w, l);
    };
    steps({[](DialogInput& d) { d.press(20); }});
    EXPECT_EQ(run(), 0);
    MSG msg{};
    // GetMessage returns FALSE for WM_QUIT. Taking it out here also matters for the second half,
    // where a quit still queued would end the next dialog before its wait.
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.wParam, 3);

    // A display that has no input for the dialog: the task ends as End Task ends it.
    events.clear();
    steps({});
    EXPECT_EQ(run(), 0);
    // One wait for each run: the press in the first dialog, and the one in the second that found
    // no input.
    EXPECT_EQ(display_->dialog_waits, 2);
    EXPECT_EQ(kinds(), (Kinds{"dialog", "endtask", "dialog-end"}));
    EXPECT_FALSE(IsWindow(owner_));
}

TEST_F(DialogTest, ADialogOpenedFromADialogEndsOnItsOwn) {
    std::vector<HWND> dialogs, owners;
    INT16 inner_result = 0;
    g_dlg = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
        if (m == WM_INITDIALOG) {
            dialogs.push_back(h);
            owners.push_back(GetParent(h));
            return TRUE;
        }
        // Both dialogs share this handler, so the window is compared as well; the first one
        // recorded is the outer.
        if (m == WM_COMMAND && w == 20 && h == dialogs[0]) {
            // This call runs a second modal loop inside the outer dialog's command, and the
            // handler is entered again for the inner window. The outer loop goes on only after the
            // inner result is in.
            inner_result = DialogBox(inst_, "TEST", h, TestDlgProc);
            return TRUE;
        }
        return end_on_command(h, m, w, l);
    };
    // The outer dialog's Apply opens the inner one; Go ends the inner, then the outer.
    steps({[](DialogInput& d) { d.press(20); }, [](DialogInput& d) { d.press(30); },
           [](DialogInput& d) { d.press(IDCANCEL); }});
    EXPECT_EQ(run(), IDCANCEL);
    EXPECT_EQ(inner_result, 30);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(owners, (std::vector<HWND>{owner_, dialogs[0]}));  // the inner owned by the outer
    EXPECT_EQ(kinds(), (Kinds{"dialog", "dialog-command", "dialog", "dialog-command", "dialog-end",
                              "dialog-command", "dialog-end"}));
}

// Each way to fail must give -1, with no WM_INITDIALOG, no event and no window left over. Other
// messages may still have reached the procedure before the failure, so only WM_INITDIALOG is ruled
// out.
TEST_F(DialogTest, WhatCannotBeBuiltReturnsMinusOne) {
    HWND dead = create("Owner");
    DestroyWindow(dead);
    EXPECT_EQ(DialogBox(inst_, "NOSUCH", owner_, TestDlgProc), -1);
    EXPECT_EQ(DialogBox(inst_, "TEST", dead, TestDlgProc), -1);
    EXPECT_EQ(DialogBox(inst_, "ODD", owner_, TestDlgProc), -1);  // no list boxes here
    EXPECT_EQ(DialogBox(inst_, "NUMBERED", owner_, TestDlgProc), -1);
    platform::user::testing::fail_next_create_window();
    EXPECT_EQ(DialogBox(inst_, "TEST", owner_, TestDlgProc), -1);
    // With no controls to fail as well, only the dialog's own window can refuse it.
    platform::user::testing::fail_next_create_window();
    EXPECT_EQ(DialogBox(inst_, "EMPTY", owner_, TestDlgProc), -1);
    for (const Received& r : g_dlg_received) {
        EXPECT_NE(r.msg, WM_INITDIALOG);
    }
    EXPECT_TRUE(events.empty());
    // Nothing was left behind: the owner is the only window.
    EXPECT_EQ(platform::user::top_level_windows().size(), 1u);
}

TEST_F(DialogTest, GetDlgItemTextCopiesAtMostSizeLessOne) {
    struct Case {
        INT16 id;
        INT16 size;
        INT16 count;
        const char* text;
    };
    // The size counts the closing zero. "C:\CLIP" has 7 characters, so a size of 8 holds it all, 7
    // keeps 6, and 1 has room for the zero only. A size of 0 writes nothing and the buffer keeps
    // its old text, while the unknown id 99 gives an empty string.
    const Case cases[] = {
        {10, 400, 7, "C:\\CLIP"}, {10, 8, 7, "C:\\CLIP"},  {10, 7, 6, "C:\\CLI"}, {10, 2, 1, "C"},
        {10, 1, 0, ""},           {10, 0, 0, "untouched"}, {20, 400, 5, "Apply"}, {99, 400, 0, ""},
    };
    std::vector<std::string> failures;
    g_dlg = [&](HWND h, UINT m, WPARAM, LPARAM) -> BOOL {
        if (m != WM_INITDIALOG) {
            return FALSE;
        }
        SetDlgItemText(h, 10, "C:\\CLIP");
        for (const Case& c : cases) {
            char buf[400];
            // Filled anew for each case, so a call that writes nothing can be told from one that
            // writes an empty string.
            std::strcpy(buf, "untouched");
            const INT16 n = GetDlgItemText(h, c.id, buf, c.size);
            if (n != c.count || std::string(buf) != c.text) {
                failures.push_back(std::to_string(c.id) + "/" + std::to_string(c.size) + ": " +
                                   std::to_string(n) + " \"" + buf + "\"");
            }
        }
        EndDialog(h, 1);
        return TRUE;
    };
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST_F(DialogTest, TheEditFieldTakesTypingUpToItsLimit) {
    struct Case {
        WPARAM limit;  // 0xFFFF: no EM_LIMITTEXT
        size_t typed;
        size_t kept;
    };
    // Typing past the limit is cut, not refused: with a limit of 5, eight characters leave five. A
    // limit of 0 or one above kEditMaxText gives kEditMaxText, and the 30010 typed characters are
    // enough to reach it.
    const Case cases[] = {
        {5, 8, 5},
        {5, 5, 5},
        {0xFFFF, 30010, platform::user::kEditMaxText},  // the default
        {0, 30010, platform::user::kEditMaxText},       // 0: the largest
        {40000, 30010, platform::user::kEditMaxText},
        {1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        events.clear();
        std::string got;
        g_dlg = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
            // 0xFFFF only marks the case in which the message is not sent, so the field keeps the
            // limit it was created with.
            if (m == WM_INITDIALOG && c.limit != 0xFFFF) {
                SendDlgItemMessage(h, 10, EM_LIMITTEXT, c.limit, 0);
            }
            if (m == WM_COMMAND && w == IDOK) {
                // Larger than the 30010 characters typed, so a shorter result comes from the
                // field's limit and not from this buffer; the size still fits an INT16.
                static char buf[32000];
                // The text is read before end_on_command ends the dialog, because the field is
                // destroyed with it.
                GetDlgItemText(h, 10, buf, sizeof buf);
                got = buf;
            }
            return end_on_command(h, m, w, l);
        };
        steps({[&](DialogInput& d) {
            d.replace_text(index_of(d, 10), std::string(c.typed, 'x'));
            d.press(IDOK);
        }});
        EXPECT_EQ(run(), IDOK);
        EXPECT_EQ(got.size(), c.kept);
        // The event reports the text as the field kept it, not as it was typed. An empty
        // replacement is reported too.
        EXPECT_EQ(parse_json(events[1])["text"].string.size(), c.kept);
    }
    // The program's own text is not the user's typing: the limit does not cut it.
    std::string got;
    g_dlg = [&](HWND h, UINT m, WPARAM, LPARAM) -> BOOL {
        if (m == WM_INITDIALOG) {
            // The limit is set first, so the 17 characters that follow would be cut to three if it
            // applied to SetDlgItemText.
            SendDlgItemMessage(h, 10, EM_LIMITTEXT, 3, 0);
            SetDlgItemText(h, 10, "longer than three");
            char buf[64];
            GetDlgItemText(h, 10, buf, sizeof buf);
            got = buf;
            EndDialog(h, 1);
        }
        return FALSE;
    };
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(got, "longer than three");
}

TEST_F(DialogTest, AMessageBoxTakesTheFocusAndGivesItBack) {
    g_dlg = [](HWND h, UINT m, WPARAM w, LPARAM l) -> BOOL {
        if (m == WM_INITDIALOG) {
            return TRUE;
        }
        if (m == WM_COMMAND && w == 20) {
            MessageBox(h, "Sure?", "Test", MB_YESNO);
            // Pressing button 20 did not move the focus, so the edit field had it when the box
            // opened and must have it again as soon as MessageBox returns.
            EXPECT_EQ(GetFocus(), GetDlgItem(h, 10));
            return TRUE;
        }
        return end_on_command(h, m, w, l);
    };
    steps({[](DialogInput& d) { d.press(20); }, [](DialogInput& d) { d.press(IDOK); }});
    // Set before run(), since the box opens and is answered while run() is still busy.
    display_->answer = IDNO;
    EXPECT_EQ(run(), IDOK);
    ASSERT_EQ(display_->owners.size(), 1u);
    EXPECT_EQ(display_->owners[0], platform::user::kDialogClass);
    // The one "focus" event after "msgbox" is the edit field getting the focus back; losing it to
    // the box gives no event.
    EXPECT_EQ(kinds(), (Kinds{"dialog", "dialog-command", "msgbox", "focus", "dialog-command",
                              "dialog-end"}));
}

}  // namespace
