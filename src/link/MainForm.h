#pragma once

// The main window as the start routine and the discovery see it. What the session asks of the window
// are the interfaces by concern of the session (WindowViews); the receive chain's announcements go to
// the session itself.
class MainForm {
public:
    virtual ~MainForm() = default;

    // Returns 1 (integer) when a default folder setting is missing, else -1 (True) or 0 (False).
    virtual int InitForm() { return -1; }
};
