#!/usr/bin/env python3
"""Workbooks for the exchange tests, made and read by other programs than ours.

  write SHEETS.json OUT.xlsx openpyxl writes the sheets of SHEETS ({"sheets": [{"title",
                             "rows", "floats": [[row, col], ...]}]}); cells listed in
                             "floats" are stored as floating numbers.
  read IN.xlsx               prints {"sheets": [{"title", "rows": [[[type, value]...]]}]}
                             as openpyxl reads it (type: str, int, float, bool, none).
  raw KIND OUT.xlsx          a package put together by hand the way other spreadsheet
                             programs lay it out (see RAW below).
  bench ROWS OUT.xlsx        a catalogue of ROWS products (openpyxl, write-only mode).
  time IN.xlsx               seconds openpyxl takes to read every cell (read-only mode).
"""
import json
import sys
import time
import zipfile

import openpyxl


def write(sheets_path, out):
    described = json.load(open(sheets_path, encoding="utf-8"))
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in described["sheets"]:
        ws = wb.create_sheet(sheet["title"])
        for row in sheet["rows"]:
            ws.append(row)
        for r, c in sheet.get("floats", []):
            cell = ws.cell(row=r, column=c)
            cell.value = float(cell.value)
    wb.save(out)


def read(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": []}
    for ws in wb.worksheets:
        rows = []
        for row in ws.iter_rows():
            cells = []
            for c in row:
                v = c.value
                t = "none" if v is None else type(v).__name__
                cells.append([t, v])
            rows.append(cells)
        out["sheets"].append({"title": ws.title, "rows": rows})
    print(json.dumps(out, ensure_ascii=False))


CT = ('<?xml version="1.0" encoding="UTF-8"?>'
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/></Types>')
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="%s"' % R


def rels(items):
    body = "".join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, R, t, tg) for i, t, tg in items)
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % body)


def sheet(rows_xml):
    return '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>%s</sheetData></worksheet>' % (NS, rows_xml)


def raw(kind, out):
    files = {"[Content_Types].xml": CT}
    if kind == "other-programs":
        # Workbook part under another name and absolute targets (as some exporters write),
        # sheet order in the workbook differing from the part names, an empty first sheet,
        # a chart sheet, rich text and phonetic hints in shared strings, inline strings,
        # cells without references, formulas with cached values, booleans, errors, a date.
        files["_rels/.rels"] = rels([("rId1", "officeDocument", "/xl/kitap.xml")])
        files["xl/kitap.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><workbook %s><workbookPr/><sheets>'
            '<sheet name="Bos" sheetId="3" r:id="rId3"/>'
            '<sheet name="Grafik" sheetId="4" r:id="rId4"/>'
            '<sheet name="Urunler" sheetId="1" r:id="rId2"/>'
            '<sheet name="Ikinci" sheetId="2" r:id="rId1"/>'
            '</sheets></workbook>' % NS)
        files["xl/_rels/kitap.xml.rels"] = rels([
            ("rId1", "worksheet", "/xl/worksheets/sheet1.xml"),
            ("rId2", "worksheet", "worksheets/sheet2.xml"),
            ("rId3", "worksheet", "worksheets/sheet3.xml"),
            ("rId4", "chartsheet", "chartsheets/sheet1.xml"),
            ("rId5", "sharedStrings", "strings.xml"),
            ("rId6", "styles", "styles.xml"),
        ])
        files["xl/strings.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><sst %s count="5" uniqueCount="5">'
            '<si><t>BARKOD</t></si>'
            '<si><r><rPr><b/></rPr><t>ÜRÜN </t></r><r><t>KODU</t></r></si>'
            '<si><t>ÜRÜN ADI</t><rPh sb="0" eb="1"><t>ウ</t></rPh></si>'
            '<si><t xml:space="preserve"> Çay Bardağı </t></si>'
            '<si><t>MİKTAR</t></si>'
            '</sst>' % NS)
        files["xl/styles.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><styleSheet %s>'
            '<numFmts count="1"><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts>'
            '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="4"/></cellXfs>'
            '</styleSheet>' % NS)
        files["xl/worksheets/sheet2.xml"] = sheet(
            '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c t="s"><v>2</v></c>'
            '<c t="s"><v>4</v></c><c r="E1" t="inlineStr"><is><t>FİYAT</t></is></c>'
            '<c r="F1" t="inlineStr"><is><r><t>KDV </t></r><r><t>ORANI</t></r></is></c>'
            '<c r="G1" t="inlineStr"><is><t>PARA BİRİMİ</t></is></c></row>'
            '<row r="2"><c r="A2"><v>8690000000017</v></c><c r="B2" t="str"><f>"K-"&amp;"1"</f><v>K-1</v></c>'
            '<c r="C2" t="s"><v>3</v></c><c r="D2"><f>2+1.5</f><v>3.5</v></c><c r="E2" s="2"><v>12.5</v></c>'
            '<c r="F2"><v>18</v></c><c r="G2" t="inlineStr"><is><t>USD</t></is></c></row>'
            '<row r="4"><c r="A4" t="b"><v>1</v></c><c r="B4" t="e"><v>#DIV/0!</v></c><c r="C4" s="1"><v>45356</v></c>'
            '<c r="D4"><f>1/0</f></c></row>'
            '<row r="6" spans="1:7" customHeight="1"><c r="A6" s="1"/><c r="B6" s="2"/></row>')
        files["xl/worksheets/sheet1.xml"] = sheet(
            '<row r="1"><c r="A1" t="inlineStr"><is><t>ikinci</t></is></c></row><!-- a comment -->'
            '<x:row r="2" xmlns:x="urn:x"><x:c r="A2" t="inlineStr"><x:is><x:t><![CDATA[a<b]]>&#x131;&amp;\r\n</x:t>'
            '</x:is></x:c></x:row>')
        files["xl/worksheets/sheet3.xml"] = sheet('')
        files["xl/chartsheets/sheet1.xml"] = '<?xml version="1.0" encoding="UTF-8"?><chartsheet %s/>' % NS
    elif kind == "no-rels":
        # The minimal package some tools write: no relationships for the package itself.
        files["xl/workbook.xml"] = ('<?xml version="1.0"?><workbook %s><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
                                    '</sheets></workbook>' % NS)
        files["xl/_rels/workbook.xml.rels"] = rels([("rId1", "worksheet", "worksheets/sheet1.xml")])
        files["xl/worksheets/sheet1.xml"] = sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>')
    elif kind == "bomb":
        # One sheet part that unpacks to far more than it takes on disk.
        files["_rels/.rels"] = rels([("rId1", "officeDocument", "xl/workbook.xml")])
        files["xl/workbook.xml"] = ('<?xml version="1.0"?><workbook %s><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
                                    '</sheets></workbook>' % NS)
        files["xl/_rels/workbook.xml.rels"] = rels([("rId1", "worksheet", "worksheets/sheet1.xml")])
        files["xl/worksheets/sheet1.xml"] = sheet('<row r="1"><c r="A1"><v>1</v></c></row>' + ' ' * (64 * 1024 * 1024))
    elif kind == "wide":
        # A value at the last column on many rows: small on disk, huge once spread out.
        files["_rels/.rels"] = rels([("rId1", "officeDocument", "xl/workbook.xml")])
        files["xl/workbook.xml"] = ('<?xml version="1.0"?><workbook %s><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
                                    '</sheets></workbook>' % NS)
        files["xl/_rels/workbook.xml.rels"] = rels([("rId1", "worksheet", "worksheets/sheet1.xml")])
        files["xl/worksheets/sheet1.xml"] = sheet(
            "".join('<row r="%d"><c r="XFD%d"><v>1</v></c></row>' % (i, i) for i in range(1, 3001)))
    elif kind == "crc":
        # A sound package whose sheet bytes were changed after packing (stored, so the
        # change is easy to make): the zip still opens, the checksum no longer matches.
        raw("no-rels", out)
        with zipfile.ZipFile(out) as z:
            z.extractall(out + ".d")
        with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
            for info in ["[Content_Types].xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                         "xl/worksheets/sheet1.xml"]:
                z.write(out + ".d/" + info, info)
        data = open(out, "rb").read()
        data = data.replace(b"<t>x</t>", b"<t>y</t>", 1)
        open(out, "wb").write(data)
        return
    else:
        raise SystemExit("unknown kind " + kind)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)


def bench(rows, out):
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Sheet1")
    ws.append(["BARKOD", "ÜRÜN KODU", "ÜRÜN ADI", "MİKTAR", "FİYAT", "KDV ORANI", "PARA BİRİMİ"])
    for i in range(rows):
        ws.append(["869%010d" % i, "K-%d" % i, "Ürün %d Çay Bardağı" % i, float(i % 500) + 0.5,
                   round(10 + (i % 997) * 0.25, 2), (1, 10, 20)[i % 3], ("TRY", "USD", "EUR", "GBP")[i % 4]])
    wb.save(out)


def time_read(path):
    start = time.perf_counter()
    wb = openpyxl.load_workbook(path, read_only=True)
    cells = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            cells += len(row)
    print("%.6f %d" % (time.perf_counter() - start, cells))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "write":
        write(sys.argv[2], sys.argv[3])
    elif cmd == "read":
        read(sys.argv[2])
    elif cmd == "raw":
        raw(sys.argv[2], sys.argv[3])
    elif cmd == "bench":
        bench(int(sys.argv[2]), sys.argv[3])
    elif cmd == "time":
        time_read(sys.argv[2])
    else:
        raise SystemExit(__doc__)
