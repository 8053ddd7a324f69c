import sys,glob,os
data=os.path.join(os.path.dirname(os.path.abspath(__file__)),'..','..')
m2=os.path.join(data,'tools','m2.py')
src=open(m2).read().split('\ndef main')[0]
ns={'__file__':m2}
exec(src,ns)
prefix,start,reffile,ann=sys.argv[1],int(sys.argv[2]),sys.argv[3],int(sys.argv[4])
blocks=ns['parse'](sorted(glob.glob(os.path.join(data,'raw','m2','%s_*.txt'%prefix))))
refs=[l.rstrip('\n') for l in open(reffile)]
bad=0
for i,r in enumerate(refs):
    s,anns=blocks[start-1+i]
    out=ns['apply'](s,anns.get(ann,[]) or [])
    if out.lower()!=r.lower():
        bad+=1; print(start+i,'\n  M2:',out,'\n  RF:',r)
print('mismatches',bad,'of',len(refs))
