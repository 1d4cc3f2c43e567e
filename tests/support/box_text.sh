# Sourced by the shell tests: box_text NAME prints one of the installer's
# box texts in UTF-8, without a newline, as box_texts.h beside this script
# holds it (NAME as there: QuestionCaption, StartQuestion, ...), so that the
# shell tests compare with the same texts as the C++ ones instead of spelling
# them again. Exits 2 when NAME is no box text there.
#
# Only the shell and awk (mawk or gawk) are needed: the scripts run inside
# the 32-bit VM too, whose guest has no other interpreter.
#
# The caller sets box_texts_header to the path of box_texts.h.

box_text() {
  # In the C locale awk's %c writes a byte, not a character of the locale.
  LC_ALL=C awk -v name="$1" '
    function hex(c) { return index("0123456789abcdef", tolower(c)) - 1 }
    # Entered at the line that declares NAME, left after its closing "};".
    !found && $0 ~ ("BoxText[ \t]+" name "[ \t]*([{]|$)") { found = 1; $0 = substr($0, index($0, name)) }
    found && !done { body = body $0; if ($0 ~ /};/) done = 1 }
    END {
      if (!done) exit 2
      # Two fields, code page 936 and UTF-8, each one literal or adjacent
      # ones; a hex escape takes every hex digit that follows, as in C.
      field = 0; quoted = 0; out = ""
      start = index(body, "{")
      for (i = start + 1; i <= length(body); i++) {
        c = substr(body, i, 1)
        if (!quoted) {
          if (c == "\"") quoted = 1
          else if (c == ",") field++
          else if (c == "}") break
          else if (c !~ /[ \t]/) exit 2
          continue
        }
        if (c == "\"") { quoted = 0; continue }
        if (c != "\\") { if (field == 1) out = out c; continue }
        c = substr(body, ++i, 1)
        if (c == "x") {
          value = 0
          while (hex(substr(body, i + 1, 1)) >= 0 && i < length(body)) value = value * 16 + hex(substr(body, ++i, 1))
          if (field == 1) out = out sprintf("%c", value)
        } else if (c == "n") {
          if (field == 1) out = out "\n"
        } else if (field == 1) out = out c
      }
      if (field != 1) exit 2
      printf "%s", out
    }' "$box_texts_header"
}
