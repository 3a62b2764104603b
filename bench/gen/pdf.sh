#!/usr/bin/env bash
# PDFs of varied sizes for timing the PDF reader and cleaner: many small multi-page documents,
# a set of medium ones with images, and one large document of several hundred pages (tens of
# megabytes). Each carries document information, an uncompressed XMP packet and annotations
# with producer and date literals, so the raw pass has work to do.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import os, random, sys, zlib

out = sys.argv[1]
rng = random.Random(20261220)

XMP = ("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
       "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
       "<pdf:Producer>Bench Writer 1.0</pdf:Producer><xmp:CreateDate>2026-01-01T00:00:00Z</xmp:CreateDate>"
       "<xmp:ModifyDate>2026-01-02T00:00:00Z</xmp:ModifyDate><xmp:CreatorTool>Bench Tool</xmp:CreatorTool>"
       "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")

def stream(d, data):
    return b"<< " + d + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"

def write_pdf(path, pages, image_side=0, lines=40):
    objs = {}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>"
    objs[3] = (b"<< /Author (Bench Author %d) /Creator (Bench Suite) /Producer (Bench Writer \\(x64\\) 1.0) "
               b"/Title (Document %d) /CreationDate (D:20260101000000Z) /ModDate (D:20260102000000Z) >>"
               % (rng.randrange(1000), rng.randrange(1000)))
    objs[4] = stream(b"/Type /Metadata /Subtype /XML", XMP.encode())
    objs[5] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    kids = []
    n = 6
    for p in range(pages):
        page, content = n, n + 1
        image = n + 2 if image_side else None
        annot = n + 3 if image_side else n + 2
        n = annot + 1
        kids.append(page)
        text = b"".join(b"BT /F1 11 Tf 60 %d Td (Page %d line %d: the quick brown fox jumps over the lazy dog) Tj ET\n"
                        % (760 - 18 * i, p + 1, i + 1) for i in range(lines))
        if image:
            text += b"q 200 0 0 200 300 300 cm /Im1 Do Q\n"
        objs[content] = stream(b"/Filter /FlateDecode", zlib.compress(text))
        res = b"<< /Font << /F1 5 0 R >>" + (b" /XObject << /Im1 %d 0 R >>" % image if image else b"") + b" >>"
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R "
                      b"/Annots [%d 0 R] >>" % (res, content, annot))
        if image:
            pixels = rng.randbytes(image_side * image_side * 3)
            objs[image] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                                 b"/BitsPerComponent 8 /Filter /FlateDecode" % (image_side, image_side),
                                 zlib.compress(pixels, 1))
        objs[annot] = (b"<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (Reviewed) "
                       b"/Producer (Annot Tool) /ModDate (D:20260103000000Z) >>")
    objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % pages

    body = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objs):
        offsets[num] = len(body)
        body += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
    size = max(objs) + 1
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        body += b"%010d 00000 n \n" % offsets[num] if num in offsets else b"0000000000 65535 f \n"
    body += (b"trailer\n<< /Size %d /Root 1 0 R /Info 3 0 R /ID [<%s><%s>] >>\nstartxref\n%d\n%%%%EOF\n"
             % (size, rng.randbytes(16).hex().encode(), rng.randbytes(16).hex().encode(), xref))
    with open(path, "wb") as f:
        f.write(body)

for i in range(300):
    write_pdf(os.path.join(out, "small-%03d.pdf" % i), pages=rng.randint(1, 12))
for i in range(20):
    write_pdf(os.path.join(out, "medium-%02d.pdf" % i), pages=30, image_side=100)
write_pdf(os.path.join(out, "large.pdf"), pages=600, image_side=180)
PY
