#!/usr/bin/env bash
# Word, Excel and PowerPoint packages with properties, custom properties, comments and tracked
# changes: one Word document with a body of several megabytes, a set of ordinary-sized ones,
# and packages that carry a large stored image that the rewrite copies as it stands.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import os, random, sys, zipfile

out = sys.argv[1]
rnd = random.Random(4)
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'


def types(overrides):
    s = DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    s += '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    s += '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
    for part, ct in overrides:
        s += f'<Override PartName="/{part}" ContentType="{ct}"/>'
    return s + '</Types>'


def rels(items):
    s = DECL + f'<Relationships xmlns="{PKG}">'
    for rid, typ, target, ext in items:
        s += f'<Relationship Id="{rid}" Type="{typ}" Target="{target}"' + (' TargetMode="External"' if ext else '') + '/>'
    return s + '</Relationships>'


def core(author):
    return (DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            f'<dc:title>Quarterly report</dc:title><dc:creator>{author}</dc:creator>'
            '<cp:lastModifiedBy>Bo Chan</cp:lastModifiedBy><cp:revision>12</cp:revision>'
            '<dcterms:created xsi:type="dcterms:W3CDTF">2026-01-01T00:00:00Z</dcterms:created>'
            '<dcterms:modified xsi:type="dcterms:W3CDTF">2026-02-01T00:00:00Z</dcterms:modified></cp:coreProperties>')


APP = (DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       '<Template>Normal.dotm</Template><TotalTime>95</TotalTime><Application>Microsoft Office Word</Application>'
       '<Company>ostrel LLC</Company><Manager>Cy Diaz</Manager><AppVersion>16.0000</AppVersion></Properties>')
CUSTOM = (DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties">'
          '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="Client"><vt:lpwstr '
          'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">Acme</vt:lpwstr>'
          '</property></Properties>')
WORDS = 'the quiet river carried every small boat past the old mill toward the harbour at dusk'.split()


def sentence(n):
    return ' '.join(rnd.choice(WORDS) for _ in range(n))


def body(target_bytes):
    parts, size, i = [], 0, 0
    date = 'w:author="Dana Reviewer" w:date="2026-01-02T00:00:00Z"'
    while size < target_bytes:
        kind = i % 4
        if kind == 0:
            p = (f'<w:p><w:pPr><w:rPr><w:ins w:id="{i}" {date}/></w:rPr></w:pPr>'
                 f'<w:commentRangeStart w:id="{i}"/><w:r><w:t>{sentence(12)}</w:t></w:r>'
                 f'<w:commentRangeEnd w:id="{i}"/><w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr>'
                 f'<w:commentReference w:id="{i}"/></w:r></w:p>')
        elif kind == 1:
            p = (f'<w:p><w:r><w:t xml:space="preserve">{sentence(8)} </w:t></w:r>'
                 f'<w:ins w:id="{i}" {date}><w:r><w:t>{sentence(5)}</w:t></w:r></w:ins>'
                 f'<w:del w:id="{i}x" {date}><w:r><w:delText>{sentence(5)}</w:delText></w:r></w:del></w:p>')
        elif kind == 2:
            p = (f'<w:p><w:r><w:rPr><w:b/><w:rPrChange w:id="{i}" {date}><w:rPr><w:i/></w:rPr></w:rPrChange>'
                 f'</w:rPr><w:t>{sentence(14)}</w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r>'
                 f'<w:r><w:instrText>PAGE</w:instrText></w:r></w:p>')
        else:
            p = f'<w:p><w:r><w:t>{sentence(20)}</w:t></w:r></w:p>'
        parts.append(p)
        size += len(p)
        i += 1
    return DECL + f'<w:document xmlns:w="{W}"><w:body>' + ''.join(parts) + '</w:body></w:document>', i


def comments(n, tag):
    date = 'w:author="Dana Reviewer" w:date="2026-01-02T00:00:00Z" w:initials="DR"'
    return (DECL + f'<w:comments xmlns:w="{W}">' + ''.join(
        f'<w:comment w:id="{i}" {date}><w:p><w:r><w:t>{tag} {sentence(6)}</w:t></w:r></w:p></w:comment>'
        for i in range(0, n, 4)) + '</w:comments>')


def png(n):
    return b'\x89PNG\r\n\x1a\n' + rnd.randbytes(n)


def write(path, members):
    with zipfile.ZipFile(path, 'w') as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)


D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED


def docx(path, body_bytes, image_bytes=0):
    doc, n = body(body_bytes)
    ov = [('word/document.xml', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'),
          ('word/comments.xml', 'application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml'),
          ('word/commentsExtended.xml', 'application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtended+xml'),
          ('word/people.xml', 'application/vnd.openxmlformats-officedocument.wordprocessingml.people+xml'),
          ('docProps/core.xml', 'application/vnd.openxmlformats-package.core-properties+xml'),
          ('docProps/app.xml', 'application/vnd.openxmlformats-officedocument.extended-properties+xml'),
          ('docProps/custom.xml', 'application/vnd.openxmlformats-officedocument.custom-properties+xml')]
    members = [
        ('[Content_Types].xml', types(ov), D),
        ('_rels/.rels', rels([('rId1', R + 'officeDocument', 'word/document.xml', False),
                              ('rId2', 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties', 'docProps/core.xml', False),
                              ('rId3', R + 'extended-properties', 'docProps/app.xml', False),
                              ('rId4', R + 'custom-properties', 'docProps/custom.xml', False)]), D),
        ('word/document.xml', doc, D),
        ('word/_rels/document.xml.rels', rels([('rId1', R + 'comments', 'comments.xml', False),
                                               ('rId2', 'http://schemas.microsoft.com/office/2011/relationships/commentsExtended', 'commentsExtended.xml', False),
                                               ('rId3', 'http://schemas.microsoft.com/office/2011/relationships/people', 'people.xml', False),
                                               ('rId4', R + 'hyperlink', 'https://example.com/reviews/comments', True),
                                               ('rId5', R + 'image', 'media/image1.png', False)]), D),
        ('word/comments.xml', comments(n, 'Note'), D),
        ('word/commentsExtended.xml', DECL + '<w15:commentsEx xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml"/>', D),
        ('word/people.xml', DECL + '<w15:people xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml"><w15:person w15:author="Dana Reviewer"/></w15:people>', D),
        ('word/media/image1.png', png(image_bytes or 2048), S),
        ('docProps/core.xml', core('Ann Lee'), D),
        ('docProps/app.xml', APP, D),
        ('docProps/custom.xml', CUSTOM, D),
    ]
    write(path, members)


def xlsx(path, image_bytes):
    ov = [('xl/workbook.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'),
          ('xl/worksheets/sheet1.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'),
          ('xl/comments1.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml'),
          ('xl/threadedComments/threadedComment1.xml', 'application/vnd.ms-excel.threadedcomments+xml'),
          ('xl/persons/person.xml', 'application/vnd.ms-excel.person+xml'),
          ('docProps/core.xml', 'application/vnd.openxmlformats-package.core-properties+xml')]
    rows = ''.join(f'<row r="{r}"><c r="A{r}" t="inlineStr"><is><t>{sentence(4)}</t></is></c><c r="B{r}"><v>{r * 3}</v></c></row>'
                   for r in range(1, 4000))
    members = [
        ('[Content_Types].xml', types(ov), D),
        ('_rels/.rels', rels([('rId1', R + 'officeDocument', 'xl/workbook.xml', False),
                              ('rId2', 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties', 'docProps/core.xml', False)]), D),
        ('xl/workbook.xml', DECL + '<workbook><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>', D),
        ('xl/_rels/workbook.xml.rels', rels([('rId1', R + 'worksheet', 'worksheets/sheet1.xml', False),
                                             ('rId9', 'http://schemas.microsoft.com/office/2017/10/relationships/person', 'persons/person.xml', False)]), D),
        ('xl/worksheets/sheet1.xml', DECL + f'<worksheet><sheetData>{rows}</sheetData><hyperlinks><hyperlink ref="A1" r:id="rId3"/></hyperlinks></worksheet>', D),
        ('xl/worksheets/_rels/sheet1.xml.rels', rels([('rId1', R + 'comments', '../comments1.xml', False),
                                                      ('rId2', 'http://schemas.microsoft.com/office/2017/10/relationships/threadedComment', '../threadedComments/threadedComment1.xml', False),
                                                      ('rId3', R + 'hyperlink', 'https://example.com/people/comments', True)]), D),
        ('xl/comments1.xml', DECL + '<comments><authors><author>Ann Lee</author></authors></comments>', D),
        ('xl/threadedComments/threadedComment1.xml', DECL + '<ThreadedComments/>', D),
        ('xl/persons/person.xml', DECL + '<personList><person displayName="Ann Lee"/></personList>', D),
        ('xl/media/image1.png', png(image_bytes), S),
        ('docProps/core.xml', core('Ann Lee'), D),
    ]
    write(path, members)


def pptx(path, image_bytes):
    ov = [('ppt/presentation.xml', 'application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml'),
          ('ppt/slides/slide1.xml', 'application/vnd.openxmlformats-officedocument.presentationml.slide+xml'),
          ('ppt/comments/comment1.xml', 'application/vnd.openxmlformats-officedocument.presentationml.comments+xml'),
          ('ppt/commentAuthors.xml', 'application/vnd.openxmlformats-officedocument.presentationml.commentAuthors+xml'),
          ('docProps/core.xml', 'application/vnd.openxmlformats-package.core-properties+xml')]
    members = [
        ('[Content_Types].xml', types(ov), D),
        ('_rels/.rels', rels([('rId1', R + 'officeDocument', 'ppt/presentation.xml', False),
                              ('rId2', 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties', 'docProps/core.xml', False)]), D),
        ('ppt/presentation.xml', DECL + '<p:presentation/>', D),
        ('ppt/_rels/presentation.xml.rels', rels([('rId1', R + 'slide', 'slides/slide1.xml', False),
                                                  ('rId7', R + 'commentAuthors', 'commentAuthors.xml', False)]), D),
        ('ppt/slides/slide1.xml', DECL + f'<p:sld><p:txBody><a:t>{sentence(200)}</a:t></p:txBody></p:sld>', D),
        ('ppt/slides/_rels/slide1.xml.rels', rels([('rId2', R + 'comments', '../comments/comment1.xml', False),
                                                   ('rId3', R + 'image', '../media/image1.png', False)]), D),
        ('ppt/comments/comment1.xml', DECL + '<p:cmLst><p:cm authorId="0"><p:text>Fix this</p:text></p:cm></p:cmLst>', D),
        ('ppt/commentAuthors.xml', DECL + '<p:cmAuthorLst><p:cmAuthor id="0" name="Ann Lee"/></p:cmAuthorLst>', D),
        ('ppt/media/image1.png', png(image_bytes), S),
        ('docProps/core.xml', core('Ann Lee'), D),
    ]
    write(path, members)


docx(os.path.join(out, 'large-body.docx'), 8 << 20)
for i in range(40):
    docx(os.path.join(out, f'memo-{i:02d}.docx'), 150 << 10)
for i in range(10):
    xlsx(os.path.join(out, f'book-{i:02d}.xlsx'), 3 << 20)
    pptx(os.path.join(out, f'deck-{i:02d}.pptx'), 3 << 20)
PY
