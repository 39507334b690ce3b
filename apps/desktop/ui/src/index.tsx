import './styles/base.css';
import { mount } from './mount';

mount();
