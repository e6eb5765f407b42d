#!/usr/bin/python3
"""Makes pilot.fods, the template of the read-back test's data pilot, in LibreOffice itself.

/usr/bin/python3 make_pilot.py OUT.fods   (needs python3-uno; run by hand when the template is to change)

An invoice sheet of one item row holding tokens and a total under it, and a data pilot over the
items that LibreOffice makes through its own API (the dialog's way) with its output below them on
the same sheet, saved by LibreOffice as a flat file. The read-back test converts the flat file with
the other templates; a data pilot written by hand might not be one LibreOffice makes.
"""
import os
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.lang import Locale
from com.sun.star.sheet.DataPilotFieldOrientation import DATA, ROW
from com.sun.star.sheet.GeneralFunction import SUM
from com.sun.star.table import CellAddress, CellRangeAddress


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def office(profile, pipe):
    """A headless LibreOffice listening on pipe, and its desktop once it answers."""
    child = subprocess.Popen(["/usr/bin/soffice", "-env:UserInstallation=file://" + profile, "--headless",
                              "--norestore", "--accept=pipe,name=%s;urp;" % pipe],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + 600
    while True:
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            if child.poll() is not None or time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    return child, context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)


def make(desktop, out):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Items"
    amounts = doc.NumberFormats.queryKey("#,##0.00", Locale(), False)
    if amounts == -1:
        amounts = doc.NumberFormats.addNew("#,##0.00", Locale())
    rows = [["Item", "Qty", "Price", "Amount"], ["{ITEM}", "{QTY}", "{PRICE}", "=B2*C2"],
            ["Total", "", "", "=SUM(D2:D2)"]]
    for r, cells in enumerate(rows):
        for c, text in enumerate(cells):
            cell = sheet.getCellByPosition(c, r)
            if text:
                cell.Formula = text
            if c >= 2 and r > 0:
                cell.NumberFormat = amounts
    pilots = sheet.getDataPilotTables()
    descriptor = pilots.createDataPilotDescriptor()
    source = CellRangeAddress()
    source.Sheet, source.StartColumn, source.StartRow, source.EndColumn, source.EndRow = 0, 0, 0, 3, 1
    descriptor.setSourceRange(source)
    fields = descriptor.getDataPilotFields()
    fields.getByIndex(0).Orientation = ROW
    quantity = fields.getByIndex(1)
    quantity.Orientation = DATA
    quantity.Function = SUM
    target = CellAddress()
    target.Sheet, target.Column, target.Row = 0, 0, 4
    pilots.insertNewByName("Pilot", target, descriptor)
    doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(out)),
                   (prop("FilterName", "OpenDocument Spreadsheet Flat XML"),))
    doc.close(True)


def main():
    profile = tempfile.mkdtemp(prefix="make-pilot-")
    child, desktop = office(profile, "make_pilot_%d" % os.getpid())
    try:
        make(desktop, sys.argv[1])
    finally:
        try:
            desktop.terminate()
        except Exception:
            pass
        child.wait()


if __name__ == "__main__":
    main()
