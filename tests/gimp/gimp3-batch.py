# The GIMP 3 headless test's batch, run by gimp-console's Python interpreter with `work` set to the
# test's folder. Each line of work/cases.txt is one call:
#   name|input|selection|procedure|run mode|name=value ...
# selection: 0 none, 1 the rectangle, 2 the rectangle on the layer moved by (30, 20), 3 none on the
# image converted to float. Every call's status (and GIMP's message when it failed) goes to
# work/status.txt, its image to work/gimp/NAME.png; the procedures' registrations to
# work/procedures.txt. A failing call leaves the others running.
import traceback

import gi

gi.require_version("Gimp", "3.0")
from gi.repository import Gimp, Gio, GObject  # noqa: E402

NI = Gimp.RunMode.NONINTERACTIVE
MODES = {"noninteractive": NI, "interactive": Gimp.RunMode.INTERACTIVE,
         "last-values": Gimp.RunMode.WITH_LAST_VALS}
pdb = Gimp.get_pdb()

with open(work + "/procedures.txt", "w") as out:
    for name in ("plug-in-calmora", "plug-in-acutix"):
        p = pdb.lookup_procedure(name)
        if p is None:
            out.write(name + " missing\n")
            continue
        out.write("%s menu %s %s\n" % (name, p.get_menu_label(), ",".join(p.get_menu_paths())))
        for argument in p.get_arguments():
            line = "%s argument %s %s" % (name, argument.name, GObject.type_name(argument.value_type))
            if argument.value_type in (GObject.TYPE_INT, GObject.TYPE_DOUBLE):
                line += " %g %g %g" % (argument.minimum, argument.maximum, argument.get_default_value())
            out.write(line + "\n")

status = open(work + "/status.txt", "w")
for line in open(work + "/cases.txt"):
    name, source, selection, procedure, mode, values = line.rstrip("\n").split("|")
    try:
        image = Gimp.file_load(NI, Gio.File.new_for_path(work + "/in/" + source + ".png"))
        layer = image.get_layers()[0]
        if selection == "2":
            layer.set_offsets(30, 20)
        if selection in ("1", "2"):
            image.select_rectangle(Gimp.ChannelOps.REPLACE, 200, 120, 60, 50)
        if selection == "3":
            image.convert_precision(Gimp.Precision.FLOAT_NON_LINEAR)
        p = pdb.lookup_procedure(procedure)
        config = p.create_config()
        config.set_property("run-mode", MODES[mode])
        config.set_property("image", image)
        config.set_core_object_array("drawables", [layer])
        for assignment in values.split():
            key, value = assignment.split("=")
            argument = config.find_property(key)
            config.set_property(key, float(value) if argument.value_type == GObject.TYPE_DOUBLE else int(value))
        result = p.run(config)
        outcome = result.index(0)
        message = ""
        if outcome != Gimp.PDBStatusType.SUCCESS:
            message = pdb.get_last_error() or ""
        status.write("%s %s %s\n" % (name, outcome.value_nick, message.replace("\n", " ")))
        # The layer as it lies in the image, back in place and at 16 bits for the float case.
        if selection == "2":
            layer.set_offsets(0, 0)
        if selection == "3":
            image.convert_precision(Gimp.Precision.U16_NON_LINEAR)
        Gimp.file_save(NI, image, Gio.File.new_for_path(work + "/gimp/" + name + ".png"), None)
        image.delete()
    except Exception:
        status.write("%s exception %s\n" % (name, traceback.format_exc().replace("\n", " ")))
    status.flush()
status.close()
