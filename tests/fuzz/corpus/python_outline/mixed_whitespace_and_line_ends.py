if x:
	  y = 1
  	z = 2

def f():  pass
class C: pass