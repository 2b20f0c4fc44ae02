// Message boxes: the display back end shows and answers them; USER records each one.
#include <string>

#include "platform/host/transcript.h"
#include "platform/ui/display.h"
#include "platform/user/user.h"
#include "platform/user/window_view.h"

INT16 MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    using namespace platform;
    user::WindowView owner;
    bool owned = user::view(hWndParent, owner);

    ui::BoxRequest box;
    box.owner_class = owned ? owner.class_name.c_str() : nullptr;
    // Small values are resource numbers, which a message box does not take: never read.
    box.text = lpText != nullptr && !IS_INTRESOURCE(lpText) ? lpText : "";
    box.caption = lpCaption == nullptr ? "Error" : IS_INTRESOURCE(lpCaption) ? "" : lpCaption;
    box.flags = uType;
    // The box takes the focus while it is up; closing it gives the focus back to the
    // window that had it, as the owner's reactivation does on Windows.
    const HWND focus = GetFocus();
    if (focus != 0) {
        SetFocus(0);
    }
    INT16 answer = ui::display().message_box(box);

    transcript::emit(transcript::Event("msgbox")
                         .str_or_null("owner", box.owner_class)
                         .str("caption", box.caption)
                         .str("text", box.text)
                         .num("flags", uType)
                         .num("answer", answer));
    if (focus != 0 && IsWindow(focus) && GetFocus() == 0) {
        SetFocus(focus);
    }
    return answer;
}
