# Writes a Word file of about 100 pages: headings, paragraphs with bold, italic, coloured and
# highlighted runs and links, bullet and numbered lists, and one shaded table a page.
import sys
import zipfile

path = sys.argv[1]
pages = int(sys.argv[2]) if len(sys.argv) > 2 else 100
WORDS = 'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima'.split()
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
state = 7
LINK_STYLE = '<w:rStyle w:val="Hyperlink"/>'
SHADE = '<w:shd w:fill="FFEC99"/>'


def words(count):
    global state
    out = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(WORDS[state % len(WORDS)])
    return ' '.join(out)


def run(text, props=''):
    return f'<w:r><w:rPr>{props}</w:rPr><w:t xml:space="preserve">{text}</w:t></w:r>'


def para(inner, props=''):
    return f'<w:p><w:pPr>{props}</w:pPr>{inner}</w:p>'


body = []
for page in range(pages):
    body.append(para(run(f'Chapter {page + 1} {words(3)}'), '<w:pStyle w:val="Heading1"/>'))
    for block in range(12):
        body.append(para(
            run(words(14) + ' ') + run(words(2), '<w:b/>') + run(' ' + words(3) + ' ') + run(words(2), '<w:i/>')
            + run(' ' + words(4) + ' ') + run(words(2), '<w:color w:val="E03131"/>') + run(' and ')
            + run(words(2), '<w:highlight w:val="yellow"/>')
            + '<w:hyperlink r:id="rLink">' + run(words(2), LINK_STYLE) + '</w:hyperlink>' + run(' ' + words(10) + '.')))
    for item in range(4):
        body.append(para(run(words(6)), f'<w:numPr><w:ilvl w:val="{item % 2}"/><w:numId w:val="1"/></w:numPr>'))
    for item in range(3):
        body.append(para(run(words(5)), '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="2"/></w:numPr>'))
    rows = ''.join(
        '<w:tr>' + ''.join('<w:tc><w:tcPr>' + (SHADE if row == 0 else '') + '</w:tcPr>' + para(run(words(2))) + '</w:tc>' for _ in range(4)) + '</w:tr>'
        for row in range(5))
    body.append(f'<w:tbl>{rows}</w:tbl>')
    body.append('<w:p><w:r><w:br w:type="page"/></w:r></w:p>')

document = f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {W}><w:body>{"".join(body)}</w:body></w:document>'
styles = f'<w:styles {W}><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style><w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style></w:styles>'
numbering = (f'<w:numbering {W}>'
             '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/></w:lvl></w:abstractNum>'
             '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>'
             '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num></w:numbering>')
rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
        '<Relationship Id="rNumbering" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>'
        '<Relationship Id="rLink" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.org/page" TargetMode="External"/></Relationships>')
package_rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rDoc" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
         '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
         '<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/></Types>')
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as archive:
    archive.writestr('[Content_Types].xml', types)
    archive.writestr('_rels/.rels', package_rels)
    archive.writestr('word/document.xml', document)
    archive.writestr('word/styles.xml', styles)
    archive.writestr('word/numbering.xml', numbering)
    archive.writestr('word/_rels/document.xml.rels', rels)
