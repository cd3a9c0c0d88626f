"""An example plug-in. A plug-in is a folder (its name a Python identifier) holding this
"main.py"; the module registers a dict named velmor_plugin with the handlers the IDE calls when
it activates and deactivates the plug-in.
This one counts its activations and does nothing else."""

activations = 0


def on_activate():
    global activations
    activations += 1


def on_deactivate():
    pass


velmor_plugin = {
    "description": "Counts its activations",
    "version": "1.0",
    "onActivate": on_activate,
    "onDeactivate": on_deactivate,
}
