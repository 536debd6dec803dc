"""Prints what has the keyboard's focus in the accessibility tree of the
desktop's applications, as a screen reader finds it: its role, its name
and, for a text, what it holds, a line each. Nothing where nothing has it."""
import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def focused_in(node):
    # Only what is shown can hold the focus: the hidden part of a tree,
    # a browser's other tabs, need not be walked.
    states = node.get_state_set()
    if states.contains(Atspi.StateType.FOCUSED) and node.get_role() != Atspi.Role.FRAME:
        return node
    if not states.contains(Atspi.StateType.SHOWING) and node.get_role() != Atspi.Role.APPLICATION:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = child and focused_in(child)
        if found:
            return found
    return None


desktop = Atspi.get_desktop(0)
for index in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(index)
    found = app and focused_in(app)
    if found:
        print(found.get_role_name())
        print(found.get_name())
        # Called on the interface, as newer bindings have an Accessible's
        # own get_text take no range.
        if found.get_text_iface():
            print(Atspi.Text.get_text(found, 0, -1))
        break
