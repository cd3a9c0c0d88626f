x = "abc\
 def
y = """never
closed
