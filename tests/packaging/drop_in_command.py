#!/usr/bin/env python3
"""The command that a file manager runs for its context menu entry on one folder.

    drop_in_command.py exec FILE GROUP    the Exec line of GROUP, as it is written (with %f)
    drop_in_command.py nemo FILE FOLDER   Nemo's command for FOLDER selected
    drop_in_command.py action FILE FOLDER the command of a share/file-manager/actions entry

The two commands are written on standard output, each argument ended by a NUL. Both file
managers write the folder into the Exec line as text and split the line into arguments as a
shell would, without expanding anything (GLib's g_shell_parse_argv, which shlex matches):
Nemo encloses the path in the entry's Quote and escapes in it what that quote would not
keep (Nemo 5.4 and later); the file-manager actions put a shell-quoted path in place of %f. An entry that lacks
what its file manager needs to show it for a folder is an error (exit status 1).
"""

import configparser
import re
import shlex
import sys


def read_entry(path):
    entry = configparser.ConfigParser(interpolation=None, strict=True, delimiters=("=",),
                                      comment_prefixes=("#",))
    entry.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as source:
        entry.read_file(source)
    return entry


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def values(text):
    return [value for value in text.split(";") if value]


def nemo_command(entry, folder):
    group = "Nemo Action"
    if group not in entry:
        fail(f"no [{group}] group")
    action = entry[group]
    for key in ("Name", "Exec", "Selection"):
        if not action.get(key):
            fail(f"no {key}")
    if action.get("Active", "true") != "true":
        fail("the action is not active")
    if action["Selection"].lower() not in ("s", "single"):
        fail(f"Selection={action['Selection']}: not for one selected folder")
    if "dir" not in values(action.get("Extensions", "")):
        fail("Extensions does not name dir")
    quotes = {"double": '"', "single": "'"}
    quote = quotes.get(action.get("Quote", ""))
    if quote is None:
        fail("without Quote=double or Quote=single a path with a blank would be split")
    # GLib's splitting expands nothing: inside double quotes only \ and " need escaping,
    # inside single quotes only ' (which ends them) does.
    if quote == '"':
        quoted = '"' + re.sub(r'([\\"])', r"\\\1", folder) + '"'
    else:
        quoted = "'" + folder.replace("'", "'\\''") + "'"
    line = action["Exec"]
    if "%F" not in line:
        fail("the Exec line has no %F")
    return shlex.split(line.replace("%F", quoted))


def action_command(entry, folder):
    if entry.get("Desktop Entry", "Type", fallback="") != "Action":
        fail("not Type=Action")
    for profile in values(entry.get("Desktop Entry", "Profiles", fallback="")):
        group = f"X-Action-Profile {profile}"
        if group not in entry:
            fail(f"Profiles names {profile}, but there is no [{group}] group")
        if "inode/directory" in values(entry[group].get("MimeTypes", "")):
            line = entry[group].get("Exec", "")
            if "%f" not in line:
                fail(f"the Exec line of {profile} has no %f")
            expanded = re.sub("%(.)", lambda code: {"f": shlex.quote(folder), "%": "%"}.get(
                code.group(1), code.group(0)), line)
            return shlex.split(expanded)
    fail("no profile is for folders (MimeTypes=inode/directory)")


def main():
    mode, path, argument = sys.argv[1:4]
    entry = read_entry(path)
    if mode == "exec":
        line = entry.get(argument, "Exec")
        # Without %f a launcher would still pass the folder, but only by its own choice.
        if "%f" not in line.split():
            fail(f"the Exec line of [{argument}] has no %f")
        print(line)
        return
    command = {"nemo": nemo_command, "action": action_command}[mode](entry, argument)
    sys.stdout.write("".join(word + "\0" for word in command))


if __name__ == "__main__":
    main()
