#!/usr/bin/env python3
"""Writes resources/www/XY.pdf, the registration agreement the registration screen shows.

The document uses no embedded font: its text is drawn with a CID font by name and carries a
ToUnicode map, so that readers find its text exactly. Run it again after changing TEXT.
"""
import os
import sys

TEXT = """注册协议
一、总则
1. 用户在注册之前，应当仔细阅读本协议，并同意遵守本协议后方可成为注册用户。
2. 用户注册成功后，应妥善保管自己的登录密码和支付密码，不得将其告诉他人。
二、服务内容
1. 本应用为用户提供刷卡收款、账户支付、转账和便民缴费等服务。
2. 用户通过本应用完成的每一笔交易，均以服务器的记录为准。
三、用户义务
1. 用户应提供真实、准确的注册信息，并在信息变更时及时更新。
2. 用户不得利用本应用从事任何违法活动。
四、隐私保护
1. 我们不会向第三方公开用户的身份信息和交易信息，法律另有规定的除外。
五、其他
1. 点击“同意”即表示您已阅读并同意本协议的全部内容。"""


def build(lines):
    chars = sorted({c for line in lines for c in line})
    cid = {c: i + 1 for i, c in enumerate(chars)}
    content = ["BT", "/F1 12 Tf", "14 TL", "40 800 Td"]
    for line in lines:
        content.append("<" + "".join("%04X" % cid[c] for c in line) + "> Tj T*")
    content.append("ET")
    stream = "\n".join(content).encode("ascii")
    cmap_lines = ["/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap",
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
                  "/CMapName /Lumo-UCS def", "/CMapType 2 def",
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange"]
    items = list(cid.items())
    for start in range(0, len(items), 100):
        chunk = items[start:start + 100]
        cmap_lines.append("%d beginbfchar" % len(chunk))
        for c, n in chunk:
            cmap_lines.append("<%04X> <%s>" % (n, c.encode("utf-16-be").hex().upper()))
        cmap_lines.append("endbfchar")
    cmap_lines += ["endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"]
    cmap = "\n".join(cmap_lines).encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
        b"/Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /Identity-H "
        b"/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R "
        b"/DW 1000 >>",
        b"<< /Length %d >>\nstream\n" % len(cmap) + cmap + b"\nendstream",
        b"<< /Type /FontDescriptor /FontName /STSong-Light /Flags 4 /FontBBox [0 -200 1000 900] "
        b"/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 80 >>",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "www", "XY.pdf")
    with open(path, "wb") as f:
        f.write(build(TEXT.split("\n")))


if __name__ == "__main__":
    main()
