# Velmor debug tooltip template.
# While a debug session is stopped, a tooltip over a name in the editor can show the text this
# code computes. `expression` is the text under the mouse; the code runs in the stopped frame
# and leaves what the tooltip shows in `result`.
try:
    result = repr(eval(expression))
except Exception as error:
    result = "%s: %s" % (type(error).__name__, error)
if len(result) > 500:
    result = result[:500] + "..."
