#!/usr/bin/env python3
"""Checks that docs/api.md and the installed headers declare the same names.

    api-check.py INCLUDE_DIR API_MD

INCLUDE_DIR holds the installed headers (quorvel/*.h below it). For each header, every public
name it declares (types, free functions, public methods, fields and constants, enumerators,
globals) must appear in the section of API_MD whose heading names that header (a line starting
with '#' and containing `name.h`), and every name the section's code blocks declare must be one
of them (or of another header the heading names): a name made private, renamed or removed does
not stay on the page. Prints what differs and exits 1 if anything does.
"""
import pathlib
import re
import sys

IDENT = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "const", "constexpr", "static", "inline", "virtual", "explicit", "friend", "extern",
    "unsigned", "signed", "long", "short", "int", "char", "bool", "float", "double", "void",
    "auto", "typename", "template", "noexcept", "override", "final", "mutable", "volatile",
    "struct", "class", "union", "enum", "operator", "default", "delete", "return",
}


def strip(text):
    """The header without comments, string and character literals, and preprocessor lines."""
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\])*'", "''", text)
    lines = []
    continued = False
    for line in text.split("\n"):
        if continued or line.lstrip().startswith("#"):
            continued = line.rstrip().endswith("\\")
            continue
        lines.append(line)
    return "\n".join(lines)


def skip_group(text, i, open_char, close_char):
    """The index just past the group that opens at text[i]."""
    depth = 0
    while i < len(text):
        if text[i] == open_char:
            depth += 1
        elif text[i] == close_char:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def declared_name(statement):
    """The name a declaration statement (without its body) introduces, or None."""
    s = statement.strip()
    if not s or s.startswith(("static_assert", "friend", "public", "private", "protected")):
        return None
    s = re.sub(r"^template\s*<.*?>\s*", "", s, flags=re.S)
    s = re.sub(r"\[\[.*?\]\]", "", s)
    if re.fullmatch(r"(class|struct|union|enum)\s+\w+", s):
        return None  # a forward declaration: the type belongs to another header
    m = re.match(r"using\s+(\w+)\s*=", s)
    if m:
        return m.group(1)
    if "operator" in s.split("(")[0]:
        return None
    paren = s.find("(")
    equals = s.find("=")
    if paren != -1 and (equals == -1 or paren < equals):
        head = s[:paren]
    else:
        head = re.split(r"[=\[{]", s, maxsplit=1)[0]
    names = [n for n in IDENT.findall(head) if n not in KEYWORDS]
    return names[-1] if names else None


def public_names(text, classes_public=False):
    """Every public name the header declares, in order. With classes_public, a class's members
    count as public until an access specifier says otherwise (the API page writes none)."""
    text = strip(text)
    found = []

    def scan(i, end, access_default, in_class):
        access = access_default
        statement_start = i
        while i < end:
            c = text[i]
            if c == "(":
                i = skip_group(text, i, "(", ")")
                continue
            if text.startswith(("public:", "private:", "protected:"), i) and in_class:
                word = text[i:text.index(":", i)]
                access = word == "public"
                i += len(word) + 1
                statement_start = i
                continue
            if c == "{":
                head = text[statement_start:i]
                close = skip_group(text, i, "{", "}")
                m = re.search(r"\b(class|struct|union|enum(?:\s+class)?)\s*(\w*)[^;]*$", head)
                is_type = m and "(" not in head and "=" not in head
                if re.search(r"\b(namespace|extern\s*\"\")", head) or head.strip() == "":
                    scan(i + 1, close - 1, True, False)
                elif is_type:
                    kind, name = m.group(1), m.group(2)
                    if access and name:
                        found.append(name)
                    if access:
                        if kind.startswith("enum"):
                            for item in text[i + 1:close - 1].split(","):
                                n = IDENT.findall(item.split("=")[0])
                                if n:
                                    found.append(n[0])
                        else:
                            scan(i + 1, close - 1, classes_public or kind != "class", True)
                else:  # a function body, or a braced initializer
                    if access:
                        name = declared_name(head)
                        if name:
                            found.append(name)
                    close_semicolon = close
                    while close_semicolon < end and text[close_semicolon] in " \t\n":
                        close_semicolon += 1
                    if close_semicolon < end and text[close_semicolon] == ";":
                        close = close_semicolon + 1
                i = close
                statement_start = i
                continue
            if c == ";":
                if access:
                    name = declared_name(text[statement_start:i])
                    if name:
                        found.append(name)
                i += 1
                statement_start = i
                continue
            i += 1

    scan(0, len(text), True, False)
    seen = set()
    return [n for n in found if not (n in seen or seen.add(n))]


def sections(api):
    """The text of each section of the page, by the header names in its heading."""
    out = {}
    current = []
    for line in api.split("\n"):
        if line.startswith("#"):
            current = re.findall(r"(\w+\.h)\b", line)
            for h in current:
                out.setdefault(h, "")
            continue
        for h in current:
            out[h] += line + "\n"
    return out


def page_declarations(section):
    """The names the code blocks of a section of the page declare."""
    blocks = re.findall(r"```(?:cpp|c\+\+)?\n(.*?)```", section, flags=re.S)
    return public_names("\n".join(blocks), classes_public=True)


def main():
    include, page = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    by_header = sections(page.read_text())
    missing = []
    stale = []
    headers = sorted((include / "quorvel").glob("*.h"))
    if not headers:
        print(f"api_check: no headers under {include}/quorvel")
        return 1
    for header in headers:
        names = public_names(header.read_text())
        section = by_header.get(header.name)
        if section is None:
            missing.append(f"{header.name}: no section (a heading naming {header.name})")
            continue
        words = set(IDENT.findall(section))
        for name in names:
            if name not in words:
                missing.append(f"{header.name}: {name}")
    # The other way round: what a section declares, some header its heading names declares.
    declared = {h.name: set(public_names(h.read_text())) for h in headers}
    headings = {}
    for line in page.read_text().split("\n"):
        if line.startswith("#"):
            named = re.findall(r"(\w+\.h)\b", line)
            for h in named:
                headings.setdefault(h, set()).update(named)
    for name_h, section in by_header.items():
        if name_h not in declared:
            continue
        known = set().union(*(declared.get(h, set()) for h in headings.get(name_h, {name_h})))
        for name in page_declarations(section):
            if name not in known:
                stale.append(f"{name_h}: {name}")
    for line in missing:
        print(f"api_check: missing from {page.name}: {line}")
    for line in sorted(set(stale)):
        print(f"api_check: on {page.name} but not public in the headers: {line}")
    if not missing and not stale:
        print(f"api_check: {page.name} and the public declarations of {len(headers)} headers "
              "agree")
    return 1 if missing or stale else 0


if __name__ == "__main__":
    sys.exit(main())
